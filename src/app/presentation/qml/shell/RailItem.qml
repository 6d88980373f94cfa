import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// One rail entry: the icon in a pill that is filled when selected, the label always below it. Its
// texts and icon are a row of the router's branches.
AbstractButton {
    id: control

    required property string iconName
    required property string iconVariant
    required property string label
    property bool selected: false

    implicitWidth: 72
    implicitHeight: 60
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: if (control.enabled) control.clicked()
    KeyClick.enabled: true

    contentItem: Column {
        spacing: 4
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 32
            radius: 16
            color: control.selected ? Theme.secondaryContainer
                : control.hovered || control.visualFocus ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08)
                : "transparent"
            Icon {
                anchors.centerIn: parent
                name: control.iconName
                variant: control.iconVariant
                color: control.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
            }
        }
        Label {
            objectName: "railLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.label
            font.pixelSize: Theme.fontLabelMedium
            font.weight: control.selected ? Font.Bold : Font.Medium
            color: control.selected ? Theme.onSurface : Theme.onSurfaceVariant
        }
    }
    background: Item {}
}
