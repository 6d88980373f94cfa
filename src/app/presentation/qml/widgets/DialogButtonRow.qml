import QtQuick

// The row of buttons at the bottom right of a dialog, its footer.
Item {
    default property alias buttons: row.data

    implicitHeight: 64

    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
