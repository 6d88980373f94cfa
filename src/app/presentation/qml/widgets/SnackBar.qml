import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A message bar at the bottom of the window, four seconds unless told otherwise. A newer message
// replaces the one on screen, or, when queued, follows once it has gone.
Rectangle {
    id: root

    property string text
    // Messages waiting behind the one on screen: {text, duration} maps.
    property var waiting: []

    function show(message: string, duration: int, queued: bool) {
        if (queued && opacity > 0) {
            waiting = waiting.concat([{ text: message, duration: duration }]);
            return;
        }
        if (!queued)
            waiting = [];
        present(message, duration);
    }

    function present(message: string, duration: int) {
        text = message;
        opacity = 1;
        timer.interval = duration > 0 ? duration : 4000;
        timer.restart();
    }

    objectName: "snackBar"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 16
    width: Math.min(label.implicitWidth + 32, parent.width - 32)
    height: Math.max(48, label.implicitHeight + 24)
    radius: 4
    color: Theme.inverseSurface
    opacity: 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 16
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: root.text
        color: Theme.inverseOnSurface
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Timer {
        id: timer
        interval: 4000
        onTriggered: {
            if (root.waiting.length === 0) {
                root.opacity = 0;
                return;
            }
            const next = root.waiting[0];
            root.waiting = root.waiting.slice(1);
            root.present(next.text, next.duration);
        }
    }
}
