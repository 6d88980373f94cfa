import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/proxies": one tab per proxy group of the running core with the group's members,
// the floating sort and speed-test buttons, and the sort and group dialogs.
Item {
    id: page

    objectName: "proxiesPage"

    ProxiesViewModel {
        id: viewModel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SysAppBar {
            Layout.fillWidth: true
            title: Catalogue.proxies.title
        }

        ProxiesTabRow {
            Layout.fillWidth: true
            visible: viewModel.groupTags.length > 0
            viewModel: viewModel
            onExpandRequested: groupDialog.open()
        }

        ProxiesMemberList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: viewModel.groupTags.length > 0
            viewModel: viewModel
        }

        EmptyState {
            objectName: "proxiesEmptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: viewModel.groupTags.length === 0
            icon: "swap_horiz"
            title: Catalogue.proxies.empty
            hint: Catalogue.proxies.emptyHint
        }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8

        AnimatedFab {
            shown: viewModel.floatingButtonsShown
            FloatingButton {
                objectName: "proxiesSortButton"
                iconName: "sort"
                tooltip: Catalogue.proxies.sort
                onClicked: sortDialog.open()
            }
        }
        AnimatedFab {
            shown: viewModel.floatingButtonsShown
            FloatingButton {
                objectName: "proxiesSpeedTestButton"
                iconName: "speed"
                busy: viewModel.groupTesting
                enabled: viewModel.speedTestEnabled
                tooltip: Catalogue.proxies.speedTest
                onClicked: viewModel.testGroup()
            }
        }
    }

    SingleChoiceDialog {
        id: sortDialog
        objectName: "proxiesSortDialog"
        title: Catalogue.proxies.sortTitle
        options: viewModel.sortOptions
        onChosen: value => viewModel.chooseSortOrder(value)
    }

    SingleChoiceDialog {
        id: groupDialog
        objectName: "proxiesGroupDialog"
        title: Catalogue.proxies.selectGroup
        options: viewModel.groupOptions
        onChosen: tag => viewModel.chooseGroup(tag)
    }
}
