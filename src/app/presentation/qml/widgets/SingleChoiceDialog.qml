pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App

// A modal list of options with the current one marked by a radio mark, under an optional
// description in small muted type. A tap on an entry (or Return, Enter or Space on the focused
// one; Up and Down move) closes the dialog and reports the entry's value. Esc or a tap outside
// closes it without a choice.
DialogFrame {
    id: dialog

    property OptionListModel options
    property string description
    // Each entry's objectName is this prefix and the entry's value.
    property string entryName: "choiceEntry_"

    signal chosen(string value)

    frameName: "choiceDialogBackground"
    titleName: "choiceTitle"
    titleIsHeading: false
    titleBottomPadding: 8
    width: Math.min(360, (Overlay.overlay ? Overlay.overlay.width : 360) - 48)
    padding: 0
    topPadding: 8
    bottomPadding: 8

    onOpened: {
        entryList.currentIndex = Math.max(0, dialog.options ? dialog.options.rowOf(dialog.options.current) : 0);
        entryList.positionViewAtIndex(entryList.currentIndex, ListView.Contain);
        entryList.forceActiveFocus();
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 0

        Label {
            objectName: "choiceDescription"
            Layout.fillWidth: true
            visible: dialog.description !== ""
            leftPadding: 24
            rightPadding: 24
            bottomPadding: 8
            text: dialog.description
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBodySmall
            color: Theme.onSurfaceVariant
        }

        ListView {
            id: entryList

            objectName: "choiceEntries"
            Layout.fillWidth: true
            Accessible.role: Accessible.List
            Accessible.name: dialog.title
            implicitHeight: Math.min(contentHeight, (Overlay.overlay ? Overlay.overlay.height : 600) - 200)
            clip: true
            model: dialog.options
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            KeyClick.target: currentItem
            KeyClick.space: true

            delegate: ItemDelegate {
                id: entry

                required property string value
                required property string label
                required property bool current

                objectName: dialog.entryName + value
                width: ListView.view.width
                height: 48
                leftPadding: 24
                focusPolicy: Qt.NoFocus
                highlighted: ListView.isCurrentItem && entryList.activeFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: label
                Accessible.checkable: true
                Accessible.checked: current
                Accessible.onPressAction: entry.clicked()
                Accessible.onToggleAction: entry.clicked()
                onClicked: {
                    const value = entry.value;
                    dialog.close();
                    dialog.chosen(value);
                }

                background: StateLayer {
                    control: entry
                    lit: entry.highlighted
                }

                contentItem: Row {
                    spacing: 16
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: entry.current ? "radio_button_checked" : "radio_button_unchecked"
                        color: entry.current ? Theme.primary : Theme.onSurfaceVariant
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        width: entry.availableWidth - 40
                        elide: Text.ElideRight
                        text: entry.label
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: entry.current ? Font.Medium : Font.Normal
                        color: entry.current ? Theme.primary : Theme.onSurface
                    }
                }
            }
        }
    }
}
