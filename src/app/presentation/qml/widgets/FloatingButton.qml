import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A floating action button with an icon, or a small ring while its work runs; its tooltip is also
// its accessible name. Greyed out when disabled. The shadow is drawn with rectangles (the window
// renders without shaders).
AbstractButton {
    id: control

    property string iconName
    property string tooltip
    property bool busy: false

    implicitWidth: 56
    implicitHeight: 56
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: if (control.enabled) control.clicked()
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 500
    KeyClick.enabled: true

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            visible: !control.busy
            name: control.iconName
            color: control.enabled ? Theme.onPrimaryContainer : Theme.disabled
        }
        BusyRing {
            anchors.centerIn: parent
            visible: control.busy
            size: 20
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: 16
            color: Theme.shadow
            opacity: control.enabled ? 0.18 : 0
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: control.enabled ? Theme.primaryContainer : Theme.surfaceContainerHigh
            StateLayer {
                anchors.fill: parent
                radius: parent.radius
                control: control
                tint: Theme.onPrimaryContainer
            }
        }
    }
}
