import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// The placeholder of an empty list: icon, title and hint, centred.
Item {
    id: root

    property string icon
    property string title
    property string hint

    Column {
        anchors.centerIn: parent
        width: root.width - 64
        spacing: 0

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.icon
            size: 64
            color: Theme.outline
        }
        Item { width: 1; height: 16 }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.title
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.Medium
            color: Theme.onSurface
        }
        Item { width: 1; height: 8 }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.hint
            font.pixelSize: Theme.fontBodySmall
            color: Theme.onSurfaceVariant
        }
    }
}
