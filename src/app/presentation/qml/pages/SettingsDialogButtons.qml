import QtQuick
import Quorvane.App
import Quorvane.Widgets

// Cancel and OK at the bottom right of a settings dialog.
Item {
    id: root

    signal cancel
    signal confirm

    implicitHeight: 64

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        M3Button {
            objectName: "settingsDialogCancel"
            kind: "text"
            text: Catalogue.dialogs.cancel
            onClicked: root.cancel()
        }
        M3Button {
            objectName: "settingsDialogOk"
            kind: "filled"
            text: Catalogue.dialogs.confirm
            onClicked: root.confirm()
        }
    }
}
