pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The dialog of a choice row: the row's title and description and one entry per option, the
// current one highlighted. Choosing an entry closes the dialog and hands the option on; Esc or a
// tap outside closes it with nothing chosen.
SettingsDialog {
    id: dialog

    property string description
    // {value, label} maps, in order.
    property var options: []
    property string current
    property var onChosen: null

    function choose(title: string, description: string, options: var, current: string, chosen: var) {
        dialog.title = title;
        dialog.description = description;
        dialog.options = options;
        dialog.current = current;
        dialog.onChosen = chosen;
        dialog.open();
    }

    frameName: "settingsChoiceDialog"
    width: Math.min(360, (parent ? parent.width : 360) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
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
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        Repeater {
            model: dialog.options

            ItemDelegate {
                id: entry

                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === dialog.current

                objectName: "settingsChoice_" + modelData.value
                Layout.fillWidth: true
                focus: selected
                highlighted: selected
                text: modelData.label
                Accessible.name: modelData.label
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: entry.clicked()
                Accessible.onToggleAction: entry.clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    const done = dialog.onChosen;
                    const value = modelData.value;
                    dialog.close();
                    if (done)
                        done(value);
                }

                contentItem: Label {
                    text: entry.text
                    font.pixelSize: 16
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
