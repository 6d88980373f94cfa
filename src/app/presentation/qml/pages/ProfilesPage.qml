import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/profiles": the profiles as cards (or the empty placeholder) and the add button.
Item {
    id: page

    objectName: "profilesPage"

    ProfilesViewModel {
        id: viewModel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SysAppBar {
            Layout.fillWidth: true
            title: Catalogue.profiles.title
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyState {
                objectName: "profilesEmpty"
                anchors.fill: parent
                visible: viewModel.cards.count === 0
                icon: "cloud"
                title: Catalogue.profiles.empty
                hint: Catalogue.profiles.emptyHint
            }

            ProfilesCardGrid {
                anchors.fill: parent
                visible: viewModel.cards.count > 0
                viewModel: viewModel
                onEditRequested: card => editDialog.openFor(card)
            }
        }
    }

    AnimatedFab {
        objectName: "addProfileFab"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: addButton.width
        height: addButton.height
        shown: viewModel.addButtonShown

        FloatingButton {
            id: addButton

            objectName: "addProfileButton"
            iconName: "add"
            tooltip: Catalogue.profiles.add
            onClicked: addOptions.open()
        }
    }

    ProfilesAddOptionsDialog {
        id: addOptions

        onFromFileChosen: viewModel.addFromFile()
        onFromUrlChosen: urlDialog.openEmpty()
    }

    ProfilesUrlDialog {
        id: urlDialog

        viewModel: viewModel
    }

    ProfilesEditDialog {
        id: editDialog

        viewModel: viewModel
    }
}
