import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// "Enter Profile URL": imports the subscription at the entered address. While the import runs the
// field and the buttons are disabled; success closes the dialog, a failure is shown above it and
// leaves it open.
ProfilesDialog {
    id: dialog

    required property ProfilesViewModel viewModel
    readonly property bool loading: viewModel.urlImporting

    function openEmpty(): void {
        urlField.text = "";
        open();
    }

    function submit(): void {
        if (!loading)
            viewModel.submitUrl(urlField.text);
    }

    itemName: "urlDialog"
    title: Catalogue.profiles.inputUrl
    closePolicy: loading ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: urlField.forceActiveFocus()

    Connections {
        target: dialog.viewModel

        function onUrlImportSucceeded() {
            dialog.close();
        }
    }

    TextField {
        id: urlField

        objectName: "urlField"
        width: parent.width
        enabled: !dialog.loading
        placeholderText: Catalogue.profiles.pleaseInput
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        selectByMouse: true
        Accessible.name: Catalogue.profiles.inputUrl
        onAccepted: dialog.submit()
    }

    footer: Item {
        implicitHeight: 64

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            M3Button {
                objectName: "urlCancel"
                kind: "text"
                enabled: !dialog.loading
                text: Catalogue.dialogs.cancel
                onClicked: dialog.close()
            }
            M3Button {
                id: okButton

                objectName: "urlConfirm"
                kind: "filled"
                enabled: !dialog.loading
                text: Catalogue.dialogs.confirm

                TextMetrics {
                    id: okMetrics
                    text: okButton.text
                    font: okButton.font
                }

                // The spinner takes the text's place; the width stays.
                contentItem: Item {
                    implicitWidth: okMetrics.width
                    implicitHeight: okMetrics.height
                    Text {
                        anchors.centerIn: parent
                        visible: !dialog.loading
                        text: okButton.text
                        font: okButton.font
                        color: okButton.textColour
                    }
                    BusyRing {
                        objectName: "urlSpinner"
                        anchors.centerIn: parent
                        visible: dialog.loading
                        size: 18
                    }
                }
                onClicked: dialog.submit()
            }
        }
    }
}
