pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The User-Agent picker: a field holding the current agent and chips that only fill the field.
// OK (or Enter) hands the field's text on; nothing is saved before.
SettingsDialog {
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

    frameName: "settingsUaDialog"
    title: Catalogue.settings.subUaDialogTitle
    width: Math.min(460, (parent ? parent.width : 460) - 48)
    onClosed: field.focus = false

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: Catalogue.settings.subUaDialogDesc
            wrapMode: Text.Wrap
            font.pixelSize: 12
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
                    required property var modelData
                    required property int index
                    objectName: "settingsUaChip_" + index
                    checkable: false
                    checked: dialog.text === modelData.value
                    implicitHeight: 28
                    text: modelData.label
                    onClicked: dialog.text = modelData.value
                }
            }
        }
    }

    footer: SettingsDialogButtons {
        onCancel: dialog.close()
        onConfirm: dialog.confirm()
    }
}
