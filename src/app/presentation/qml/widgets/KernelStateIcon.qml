import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// The core's state in every header bar; a tap offers to reconnect or restart the core.
ToolButton {
    id: control

    readonly property string tooltipText: CoreStatus.tooltip

    objectName: "kernelStateIcon"
    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: CoreStatus.tooltip
    Accessible.onPressAction: if (control.enabled) control.clicked()
    ToolTip.visible: hovered
    ToolTip.text: CoreStatus.tooltip
    ToolTip.delay: 500
    onClicked: CoreStatus.tap()
    KeyClick.enabled: true

    contentItem: Item {
        BusyRing {
            objectName: "stateBusy"
            anchors.centerIn: parent
            visible: CoreStatus.indicator === CoreStatus.Indicator.Busy
        }
        Rectangle {
            objectName: "stateDot"
            anchors.centerIn: parent
            visible: CoreStatus.indicator === CoreStatus.Indicator.Idle || CoreStatus.indicator === CoreStatus.Indicator.Running
            width: 12
            height: 12
            radius: 6
            color: CoreStatus.indicator === CoreStatus.Indicator.Running ? Theme.running : Theme.idle
        }
        Icon {
            objectName: "stateError"
            anchors.centerIn: parent
            visible: CoreStatus.indicator === CoreStatus.Indicator.Error
            name: "error"
            size: 16
            color: Theme.error
        }
    }

    background: StateLayer {
        implicitWidth: 40
        implicitHeight: 40
        radius: width / 2
        control: control
    }
}
