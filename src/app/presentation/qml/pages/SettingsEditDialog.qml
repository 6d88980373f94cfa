import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The dialog that edits one free-text setting: an optional description, an outlined field, Cancel
// and OK. OK (or Enter in the field) asks the view model to check the text; its message stays
// under the field until the next failed check, and the dialog stays open. The text is submitted
// only after a passed check.
DialogFrame {
    id: dialog

    required property SettingsViewModel model
    // The SettingsViewModel.TextSetting being edited.
    property int setting
    property string description
    property string errorText

    // Opens the dialog for one setting, `numeric` for a field of digits.
    function edit(setting: int, title: string, text: string, description: string, numeric: bool) {
        dialog.setting = setting;
        dialog.title = title;
        dialog.description = description;
        field.inputMethodHints = numeric ? Qt.ImhDigitsOnly : Qt.ImhNone;
        dialog.errorText = "";
        field.text = text;
        dialog.open();
        field.forceActiveFocus();
    }

    function confirm() {
        const message = dialog.model.textError(dialog.setting, field.text);
        if (message !== "") {
            dialog.errorText = message;
            field.forceActiveFocus();
            return;
        }
        const text = field.text;
        dialog.close();
        dialog.model.submitText(dialog.setting, text);
    }

    // The dialog takes the keyboard focus, so Esc closes it and Tab moves through it.
    focus: true
    frameName: "settingsEditDialog"
    onClosed: field.focus = false

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Label {
            Layout.fillWidth: true
            visible: dialog.description !== ""
            text: dialog.description
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: Theme.fontBodySmall
            color: Theme.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: "settingsEditField"
            Layout.fillWidth: true
            padding: 12
            Accessible.name: dialog.title
            onAccepted: dialog.confirm()
            background: SettingsFieldFrame {
                field: field
                failed: dialog.errorText !== ""
            }
        }
        Label {
            objectName: "settingsEditError"
            Layout.fillWidth: true
            visible: dialog.errorText !== ""
            text: dialog.errorText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBodySmall
            color: Theme.error
        }
    }

    footer: DialogButtons {
        cancelName: "settingsDialogCancel"
        confirmName: "settingsDialogOk"
        onCancel: dialog.close()
        onConfirm: dialog.confirm()
    }
}
