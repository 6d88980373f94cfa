import QtQuick

// Shows the icon for the current flag; a change fades the new icon in while it grows from half
// size with a slight overshoot, and fades the old one out (250 ms).
Item {
    id: root

    property bool on: false
    // Not "onIcon": QML reads a name of the form onXxx as a signal handler.
    property string iconOn
    property string iconOff
    property real size: 24
    property color color: "black"

    implicitWidth: size
    implicitHeight: size

    Icon {
        id: onIcon
        objectName: "onIcon"
        anchors.centerIn: parent
        name: root.iconOn
        size: root.size
        color: root.color
        opacity: root.on ? 1 : 0
        scale: root.on ? 1 : 0.5
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
    }
    Icon {
        id: offIcon
        objectName: "offIcon"
        anchors.centerIn: parent
        name: root.iconOff
        size: root.size
        color: root.color
        opacity: root.on ? 0 : 1
        scale: root.on ? 0.5 : 1
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
    }
}
