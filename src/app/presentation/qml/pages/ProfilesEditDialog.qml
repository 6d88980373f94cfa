import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// "Edit": the name, and for url profiles the URL (with a copy button) and the refresh interval in
// hours. OK hands the fields to the view model, which keeps the dialog open while a url profile's
// URL is blank.
DialogFrame {
    id: dialog

    required property ProfilesViewModel viewModel
    property string file
    property bool isUrl: false

    // Opens the dialog with the fields of one card.
    function openFor(card: ProfilesCard): void {
        file = card.file;
        isUrl = card.isUrl;
        nameField.text = card.name;
        urlField.text = card.url;
        intervalField.text = card.intervalText;
        open();
    }

    component FieldLabel: Label {
        font.pixelSize: Theme.fontBodySmall
        color: Theme.onSurfaceVariant
    }

    frameName: "editDialog"
    titleName: "editDialogTitle"
    parent: Overlay.overlay
    preferredWidth: 440
    title: Catalogue.profiles.edit

    onOpened: nameField.forceActiveFocus()

    ColumnLayout {
        width: parent.width
        spacing: 4

        FieldLabel {
            text: Catalogue.profiles.name
        }
        TextField {
            id: nameField

            objectName: "editName"
            Layout.fillWidth: true
            selectByMouse: true
            Accessible.name: Catalogue.profiles.name
        }

        FieldLabel {
            visible: dialog.isUrl
            Layout.topMargin: 8
            text: "URL"
        }
        RowLayout {
            visible: dialog.isUrl
            Layout.fillWidth: true
            spacing: 4

            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(urlField.implicitHeight, 120)

                TextArea {
                    id: urlField

                    objectName: "editUrl"
                    wrapMode: TextEdit.WrapAnywhere
                    selectByMouse: true
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    Accessible.name: "URL"
                }
            }
            IconButton {
                objectName: "editCopyUrl"
                iconName: "content_copy"
                iconSize: 20
                tooltip: Catalogue.profiles.copy
                onClicked: dialog.viewModel.copyToClipboard(urlField.text)
            }
        }

        FieldLabel {
            visible: dialog.isUrl
            Layout.topMargin: 8
            text: Catalogue.profiles.updateIntervalHours
        }
        TextField {
            id: intervalField

            objectName: "editInterval"
            visible: dialog.isUrl
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhDigitsOnly
            selectByMouse: true
            Accessible.name: Catalogue.profiles.updateIntervalHours
        }
    }

    footer: DialogButtons {
        cancelName: "editCancel"
        confirmName: "editConfirm"
        onCancel: dialog.close()
        onConfirm: {
            if (dialog.viewModel.submitEdit(dialog.file, nameField.text, urlField.text, intervalField.text))
                dialog.close();
        }
    }
}
