import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A message bar at the bottom of the window, fading in and out. Which message it shows and for
// how long is decided by its owner.
Rectangle {
    id: root

    property string text
    property bool shown: false

    objectName: "snackBar"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 16
    width: Math.min(label.implicitWidth + 32, parent.width - 32)
    height: Math.max(48, label.implicitHeight + 24)
    radius: 4
    color: Theme.inverseSurface
    opacity: shown ? 1 : 0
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
}
