pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The dialog of a choice row: the row's title and description and one entry per option, the
// current one highlighted. Choosing an entry closes the dialog and hands the option to the view
// model; Esc or a tap outside closes it with nothing chosen.
DialogFrame {
    id: dialog

    required property SettingsViewModel model
    // The SettingsViewModel.ChoiceSetting being chosen.
    property int setting
    property string description
    property OptionListModel options
    property string current

    function choose(setting: int, title: string, description: string, options: OptionListModel, current: string) {
        dialog.setting = setting;
        dialog.title = title;
        dialog.description = description;
        dialog.options = options;
        dialog.current = current;
        dialog.open();
    }

    // The dialog takes the keyboard focus, so Esc closes it and Tab moves through it.
    focus: true
    frameName: "settingsChoiceDialog"
    preferredWidth: 360
    bottomPadding: 16

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        Label {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            visible: dialog.description !== ""
            text: dialog.description
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBodySmall
            color: Theme.onSurfaceVariant
        }
        Repeater {
            model: dialog.options

            ItemDelegate {
                id: entry

                required property string value
                required property string label
                readonly property bool selected: entry.value === dialog.current

                objectName: "settingsChoice_" + value
                Layout.fillWidth: true
                focus: selected
                highlighted: selected
                text: label
                Accessible.name: label
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: entry.clicked()
                Accessible.onToggleAction: entry.clicked()
                KeyClick.enabled: true
                onClicked: {
                    const value = entry.value;
                    dialog.close();
                    dialog.model.choose(dialog.setting, value);
                }

                contentItem: Label {
                    text: entry.text
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: entry.selected ? Font.Medium : Font.Normal
                    color: entry.selected ? Theme.primary : Theme.onSurface
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: entry.selected ? Theme.secondaryContainer
                        : entry.hovered || entry.visualFocus ? Theme.surfaceContainer : "transparent"
                }
            }
        }
    }
}
