import QtQuick

// Shows the icon for the current flag; a change fades the new icon in while it grows from half
// size with a slight overshoot, and fades the old one out (250 ms).
Item {
    id: root

    property bool on: false
    property string onIcon
    property string offIcon
    property real size: 24
    property color color: "black"

    implicitWidth: size
    implicitHeight: size

    component SwitchedIcon: Icon {
        id: switched
        required property bool current
        anchors.centerIn: parent
        size: root.size
        color: root.color
        opacity: switched.current ? 1 : 0
        scale: switched.current ? 1 : 0.5
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
    }

    SwitchedIcon { objectName: "onIcon"; name: root.onIcon; current: root.on }
    SwitchedIcon { objectName: "offIcon"; name: root.offIcon; current: !root.on }
}
