pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The User-Agent picker: a field holding the current agent and chips that only fill the field.
// OK (or Enter) hands the field's text on; nothing is saved before.
DialogFrame {
    id: dialog

    required property SettingsViewModel model
    property alias text: field.text

    function edit() {
        field.text = dialog.model.subUa;
        dialog.open();
        field.forceActiveFocus();
    }

    function confirm() {
        const text = field.text;
        dialog.close();
        dialog.model.submitSubUa(text);
    }

    // The dialog takes the keyboard focus, so Esc closes it and Tab moves through it.
    focus: true
    frameName: "settingsUaDialog"
    title: Catalogue.settings.subUaDialogTitle
    preferredWidth: 460
    onClosed: field.focus = false

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: Catalogue.settings.subUaDialogDesc
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBodySmall
            color: Theme.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: "settingsUaField"
            Layout.fillWidth: true
            padding: 12
            placeholderText: Catalogue.settings.inputUa
            Accessible.name: dialog.title
            onAccepted: dialog.confirm()
            background: SettingsFieldFrame {
                field: field
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: dialog.model.userAgentChips

                Chip {
                    id: chip

                    required property int index
                    required property string value
                    required property string label

                    objectName: "settingsUaChip_" + index
                    checkable: false
                    checked: dialog.text === chip.value
                    implicitHeight: 28
                    text: chip.label
                    onClicked: dialog.text = chip.value
                }
            }
        }
    }

    footer: DialogButtons {
        cancelName: "settingsDialogCancel"
        confirmName: "settingsDialogOk"
        onCancel: dialog.close()
        onConfirm: dialog.confirm()
    }
}
