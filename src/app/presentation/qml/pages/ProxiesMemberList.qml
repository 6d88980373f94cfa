pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// The members of the selected tab's group. Only the visible rows exist, and rows are reused as
// they scroll out and in. Up/Down move the current row, Enter/Space pick it, T tests its delay.
ListView {
    id: list

    required property ProxiesViewModel viewModel

    // Shows the selected tab's rows. Rows waiting for reuse keep what they showed of the old rows,
    // so the pool is emptied first: reused in another tab they would show the old tab's members.
    function showMembers() {
        list.reuseItems = false;
        list.model = list.viewModel.members;
        list.reuseItems = true;
    }

    objectName: "proxiesMemberList"
    clip: true
    reuseItems: true
    Component.onCompleted: list.showMembers()
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: true
    highlightFollowsCurrentItem: false
    topMargin: 4
    bottomMargin: 88 // room for the floating buttons below the last row
    Accessible.role: Accessible.List
    Accessible.name: viewModel.groupTags[viewModel.currentIndex] ?? ""
    ScrollBar.vertical: ScrollBar {}

    // A wheel notch moves one and a half rows at once, so a notch is one clear scroll step.
    WheelHandler {
        acceptedDevices: PointerDevice.Mouse
        onWheel: event => {
            const bottom = Math.max(list.originY - list.topMargin,
                list.originY + list.contentHeight + list.bottomMargin - list.height);
            list.contentY = Math.min(bottom, Math.max(list.originY - list.topMargin,
                list.contentY - event.angleDelta.y / 120 * 96));
        }
    }

    onContentYChanged: list.viewModel.scrolled(contentY)

    Connections {
        target: list.viewModel

        function onMembersChanged() {
            list.showMembers();
        }
    }

    KeyClick.target: currentItem
    KeyClick.space: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_T && currentItem) {
            (currentItem as ProxiesMemberRow).testDelay();
            event.accepted = true;
        }
    }

    delegate: ProxiesMemberRow {
        width: ListView.view.width
        groupTag: list.model ? (list.model as ProxyMembersModel).groupTag : ""
        viewModel: list.viewModel
        current: ListView.isCurrentItem && list.activeFocus
    }
}
