import QtQuick

// A floating button that fades out and slides down by twice its height when hidden (200 ms). While
// hidden, even half-faded, it takes no pointer input.
Item {
    id: root

    property bool shown: true
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder

        width: root.width
        height: root.height
        opacity: root.shown ? 1 : 0
        transform: Translate {
            y: root.shown ? 0 : holder.height * 2
            Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.InOutCubic } }
        }
        Behavior on opacity { NumberAnimation { duration: 200 } }

        // Swallows every press on the button while it is hidden.
        MouseArea {
            objectName: "fabInputBlocker"
            anchors.fill: parent
            z: 1000
            enabled: !root.shown
            visible: !root.shown
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }
    }
}
