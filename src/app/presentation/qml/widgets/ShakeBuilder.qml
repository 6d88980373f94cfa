import QtQuick
import Quorvane.App

// Rotates its content about the centre while `progress` runs from 0 to 1: the owner drives
// `progress` (for example with start(), or an animation of its own).
Item {
    id: root

    property real progress: 0
    property int duration: 600
    default property alias content: holder.data

    function start() {
        animation.restart();
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        rotation: ShakeCurve.angleAt(root.progress) * 180 / Math.PI
    }

    NumberAnimation {
        id: animation
        target: root
        property: "progress"
        from: 0
        to: 1
        duration: root.duration
    }
}
