import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// "Add Profile": from a file or from a URL. Choosing one closes the dialog first.
DialogFrame {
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
        KeyClick.enabled: true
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
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.onSurface
            }
        }
    }

    frameName: "addOptionsDialog"
    titleName: "addOptionsDialogTitle"
    parent: Overlay.overlay
    preferredWidth: 360
    title: Catalogue.profiles.addSubscription
    leftPadding: 0
    rightPadding: 0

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
