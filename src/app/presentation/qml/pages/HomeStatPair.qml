import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// Upload and download values of a card: side by side as badges (icon above text) when there are
// 200 pixels or more, else stacked as rows (icon, then the text right-aligned).
Item {
    id: root

    required property string upload
    required property string download
    // Names the two texts for tests and screen readers: <name>Upload, <name>Download.
    property string name
    // The card's width decides the layout.
    property real cardWidth: width
    readonly property bool badges: cardWidth >= 200

    component StatValue: Item {
        id: value

        required property int index
        required property string iconName
        required property color tint
        required property string text
        property alias label: label

        x: root.badges ? index * (root.width + 12) / 2 : 0
        y: root.badges ? (root.height - 44) / 2 : rowsTop + index * 32
        width: root.badges ? (root.width - 12) / 2 : root.width
        height: root.badges ? 44 : 24

        readonly property real rowsTop: (root.height - 56) / 2

        Icon {
            id: icon
            x: root.badges ? (value.width - size) / 2 : 0
            y: root.badges ? 0 : (value.height - size) / 2
            name: value.iconName
            size: 20
            color: value.tint
        }
        Label {
            id: label
            x: root.badges ? 0 : icon.width + 8
            y: root.badges ? icon.height + 4 : 0
            width: root.badges ? value.width : value.width - icon.width - 8
            height: root.badges ? value.height - icon.height - 4 : value.height
            text: value.text
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: root.badges ? Text.AlignHCenter : Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.onSurface
            Accessible.name: text
        }
    }

    StatValue {
        index: 0
        iconName: "arrow_upward"
        tint: "#FF5722"
        text: root.upload
        label.objectName: root.name + "Upload"
    }
    StatValue {
        index: 1
        iconName: "arrow_downward"
        tint: "#2196F3"
        text: root.download
        label.objectName: root.name + "Download"
    }
}
