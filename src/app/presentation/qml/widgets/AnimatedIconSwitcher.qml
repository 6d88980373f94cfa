import QtQuick
import Quorvane.App

// Shows the icon for the current flag. A change fades the new icon in while it grows from half
// size with a slight overshoot, and only fades the old one out, at its full size (250 ms).
Item {
    id: root

    property bool on: false
    // Not "onIcon": QML reads a name of the form onXxx as a signal handler.
    property string iconOn
    property string iconOff
    property real size: 24
    property color color: Theme.onSurface
    property int duration: 250
    property bool completed: false

    implicitWidth: size
    implicitHeight: size

    function settle() {
        onIcon.opacity = root.on ? 1 : 0;
        offIcon.opacity = root.on ? 0 : 1;
        onIcon.scale = 1;
        offIcon.scale = 1;
    }

    Component.onCompleted: {
        settle();
        completed = true;
    }
    onOnChanged: {
        if (!completed)
            return;
        outgoing.stop();
        incoming.stop();
        outgoing.target = root.on ? offIcon : onIcon;
        incoming.target = root.on ? onIcon : offIcon;
        settle();
        outgoing.start();
        incoming.start();
    }

    Icon {
        id: onIcon
        objectName: "onIcon"
        anchors.centerIn: parent
        name: root.iconOn
        size: root.size
        color: root.color
    }
    Icon {
        id: offIcon
        objectName: "offIcon"
        anchors.centerIn: parent
        name: root.iconOff
        size: root.size
        color: root.color
    }

    NumberAnimation {
        id: outgoing
        property: "opacity"
        from: 1
        to: 0
        duration: root.duration
    }
    ParallelAnimation {
        id: incoming
        property Item target
        NumberAnimation { target: incoming.target; property: "opacity"; from: 0; to: 1; duration: root.duration }
        NumberAnimation {
            target: incoming.target
            property: "scale"
            from: 0.5
            to: 1
            duration: root.duration
            easing.type: Easing.OutBack
        }
    }
}
