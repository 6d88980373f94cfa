import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The frame of a home card: a header row with the icon and the title, the body filling the rest.
// It takes the place the grid gives it.
Card {
    id: root

    required property rect slot
    property string icon
    property string title
    default property alias body: content.data

    x: slot.x
    y: slot.y
    width: slot.width
    height: slot.height
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Row {
        id: header
        x: 16
        y: 14
        width: root.width - 32
        spacing: 8

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            size: 20
            color: Theme.primary
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: header.width - 28
            text: root.title
            elide: Text.ElideRight
            font.pixelSize: Theme.fontBodyMedium
            font.weight: Font.Medium
            color: Theme.onSurface
        }
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 14
    }
}
