pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// A modal list of entries with the current one marked; a tap on an entry closes the dialog and
// reports its index. Esc closes it without a choice.
Dialog {
    id: dialog

    property var entries: []
    property int selectedIndex: -1

    signal chosen(int index)

    modal: true
    Overlay.modal: Scrim {}
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (Overlay.overlay ? Overlay.overlay.width : 360) - 48)
    padding: 0
    topPadding: 8
    bottomPadding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: {
        entryList.currentIndex = Math.max(0, selectedIndex);
        entryList.positionViewAtIndex(entryList.currentIndex, ListView.Contain);
        entryList.forceActiveFocus();
    }

    background: Rectangle {
        objectName: "choiceDialogBackground"
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    header: Label {
        objectName: "choiceTitle"
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
        wrapMode: Text.Wrap
        font.pixelSize: 24
        color: Theme.onSurface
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
        Keys.onReturnPressed: (currentItem as ItemDelegate)?.clicked()
        Keys.onEnterPressed: (currentItem as ItemDelegate)?.clicked()
        Keys.onSpacePressed: (currentItem as ItemDelegate)?.clicked()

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
                    font.pixelSize: 16
                    font.weight: entry.isSelected ? Font.Medium : Font.Normal
                    color: entry.isSelected ? Theme.primary : Theme.onSurface
                }
            }
        }
    }
}
