import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A round icon button with a tooltip that is also its accessible name.
ToolButton {
    id: control

    property string iconName
    property color iconColour: Theme.onSurfaceVariant
    property string tooltip
    property real iconSize: 24

    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: tooltip
    Accessible.onPressAction: if (control.enabled) control.clicked()
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 500
    KeyClick.enabled: true

    contentItem: Icon {
        name: control.iconName
        size: control.iconSize
        color: control.enabled ? control.iconColour : Theme.disabled
    }

    background: StateLayer {
        implicitWidth: 40
        implicitHeight: 40
        radius: width / 2
        control: control
        tint: control.iconColour
    }
}
