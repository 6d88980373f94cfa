import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// "Enter Profile URL": imports the subscription at the entered address. While the import runs the
// field and the buttons are disabled; success closes the dialog, a failure is shown above it and
// leaves it open.
DialogFrame {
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

    frameName: "urlDialog"
    titleName: "urlDialogTitle"
    parent: Overlay.overlay
    preferredWidth: 440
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

    footer: DialogButtons {
        cancelName: "urlCancel"
        confirmName: "urlConfirm"
        spinnerName: "urlSpinner"
        busy: dialog.loading
        onCancel: dialog.close()
        onConfirm: dialog.submit()
    }
}
