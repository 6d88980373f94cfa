import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A Material 3 filter chip: outlined, filled with the secondary container when checked.
AbstractButton {
    id: control

    checkable: true
    implicitHeight: 32
    implicitWidth: contentItem.implicitWidth + 32
    Accessible.name: text
    Keys.onReturnPressed: toggle()

    contentItem: Text {
        text: control.text
        font.pixelSize: 14
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.checked ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
    }
    background: Rectangle {
        radius: 8
        color: control.checked ? Theme.secondaryContainer : "transparent"
        border.width: control.checked ? 0 : 1
        border.color: Theme.outline
    }
}
