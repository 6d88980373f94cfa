import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// One value of a HomeStatPair: a badge (icon above the text, centred) or a row (icon, then the text
// right-aligned). The text stays on one line and is cut with an ellipsis.
Item {
    id: value

    required property bool badge
    required property string iconName
    required property color tint
    required property string text
    required property string labelName

    Icon {
        id: icon
        x: value.badge ? (value.width - icon.size) / 2 : 0
        y: value.badge ? 0 : (value.height - icon.size) / 2
        name: value.iconName
        size: 20
        color: value.tint
    }
    Label {
        id: label
        objectName: value.labelName
        x: value.badge ? 0 : icon.width + 8
        y: value.badge ? icon.height + 4 : 0
        width: value.badge ? value.width : value.width - icon.width - 8
        height: value.badge ? value.height - icon.height - 4 : value.height
        text: value.text
        maximumLineCount: 1
        elide: Text.ElideRight
        horizontalAlignment: value.badge ? Text.AlignHCenter : Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.fontValue
        font.weight: Font.DemiBold
        color: Theme.onSurface
        Accessible.name: label.text
    }
}
