import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// "Add Profile": from a file or from a URL. Choosing one closes the dialog first.
ProfilesDialog {
    id: dialog

    signal fromFileChosen
    signal fromUrlChosen

    component Option: ItemDelegate {
        id: option

        property string iconName

        width: parent ? parent.width : 0
        leftPadding: 24
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: if (option.enabled) option.clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: StateLayer {
            control: option
        }
        contentItem: Row {
            spacing: 16
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: option.iconName
                color: Theme.onSurfaceVariant
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: option.text
                font.pixelSize: 16
                color: Theme.onSurface
            }
        }
    }

    itemName: "addOptionsDialog"
    width: Math.min(360, (parent ? parent.width : 360) - 48)
    title: Catalogue.profiles.addSubscription
    leftPadding: 0
    rightPadding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: fromFile.forceActiveFocus()

    Column {
        width: parent.width

        Option {
            id: fromFile

            objectName: "addFromFile"
            iconName: "insert_drive_file"
            text: Catalogue.profiles.fromFile
            onClicked: {
                dialog.close();
                dialog.fromFileChosen();
            }
        }
        Option {
            objectName: "addFromUrl"
            iconName: "link"
            text: Catalogue.profiles.fromUrl
            onClicked: {
                dialog.close();
                dialog.fromUrlChosen();
            }
        }
    }
}
