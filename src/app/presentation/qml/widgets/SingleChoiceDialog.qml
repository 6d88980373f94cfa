pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A modal list of entries with the current one marked by a radio mark; a tap on an entry (or
// Return, Enter or Space on the current one; Up and Down move) closes the dialog and reports its
// index. Esc or a tap outside closes it without a choice.
DialogFrame {
    id: dialog

    property var entries: []
    property int selectedIndex: -1

    signal chosen(int index)

    frameName: "choiceDialogBackground"
    titleName: "choiceTitle"
    titleIsHeading: false
    titleBottomPadding: 8
    width: Math.min(360, (Overlay.overlay ? Overlay.overlay.width : 360) - 48)
    padding: 0
    topPadding: 8
    bottomPadding: 8

    onOpened: {
        entryList.currentIndex = Math.max(0, selectedIndex);
        entryList.positionViewAtIndex(entryList.currentIndex, ListView.Contain);
        entryList.forceActiveFocus();
    }

    contentItem: ListView { // qmllint disable deferred-property-id
        id: entryList

        objectName: "choiceEntries"
        Accessible.role: Accessible.List
        Accessible.name: dialog.title
        implicitHeight: Math.min(contentHeight, (Overlay.overlay ? Overlay.overlay.height : 600) - 200)
        clip: true
        model: dialog.entries
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        KeyClick.target: currentItem
        KeyClick.space: true

        delegate: ItemDelegate {
            id: entry

            required property string modelData
            required property int index
            readonly property bool isSelected: index === dialog.selectedIndex

            objectName: "choiceEntry_" + index
            width: ListView.view.width
            height: 48
            leftPadding: 24
            focusPolicy: Qt.NoFocus
            highlighted: ListView.isCurrentItem && entryList.activeFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData
            Accessible.checkable: true
            Accessible.checked: isSelected
            Accessible.onPressAction: entry.clicked()
            Accessible.onToggleAction: entry.clicked()
            onClicked: {
                dialog.close();
                dialog.chosen(index);
            }

            background: StateLayer {
                control: entry
                lit: entry.highlighted
            }

            contentItem: Row {
                spacing: 16
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.isSelected ? "radio_button_checked" : "radio_button_unchecked"
                    color: entry.isSelected ? Theme.primary : Theme.onSurfaceVariant
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: entry.availableWidth - 40
                    elide: Text.ElideRight
                    text: entry.modelData
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: entry.isSelected ? Font.Medium : Font.Normal
                    color: entry.isSelected ? Theme.primary : Theme.onSurface
                }
            }
        }
    }
}
