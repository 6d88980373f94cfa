import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The dialog that edits one free-text setting: an optional description, an outlined field, Cancel
// and OK. OK (or Enter in the field) runs the validator; its message stays under the field until
// the next failed validation, and the dialog stays open. The text goes to `onAccepted` only after
// a passed validation.
SettingsDialog {
    id: dialog

    property string description
    // (text) => "" when the text is acceptable, else the message to show.
    property var validator: null
    property var onAcceptedText: null
    property string errorText

    // Opens the dialog for one value; `options`: {description, numeric, validator}.
    function edit(title: string, text: string, options: var, accepted: var) {
        dialog.title = title;
        dialog.description = options?.description ?? "";
        dialog.validator = options?.validator ?? null;
        field.inputMethodHints = options?.numeric ? Qt.ImhDigitsOnly : Qt.ImhNone;
        dialog.onAcceptedText = accepted;
        dialog.errorText = "";
        field.text = text;
        dialog.open();
        field.forceActiveFocus();
    }

    function confirm() {
        const validate = dialog.validator;
        const message = validate ? validate(field.text) : "";
        if (message !== "") {
            dialog.errorText = message;
            field.forceActiveFocus();
            return;
        }
        const done = dialog.onAcceptedText;
        const text = field.text;
        dialog.close();
        if (done)
            done(text);
    }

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
            font.pixelSize: 12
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
            font.pixelSize: 12
            color: Theme.error
        }
    }

    footer: SettingsDialogButtons {
        onCancel: dialog.close()
        onConfirm: dialog.confirm()
    }
}
