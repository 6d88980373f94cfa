import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
                visible: viewModel.cards.length === 0
                icon: "cloud"
                title: Catalogue.profiles.empty
                hint: Catalogue.profiles.emptyHint
            }

            ProfilesCardGrid {
                anchors.fill: parent
                visible: viewModel.cards.length > 0
                viewModel: viewModel
                onEditRequested: (index) => editDialog.openFor(viewModel.cards[index])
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

        AbstractButton {
            id: addButton

            objectName: "addProfileButton"
            width: 56
            height: 56
            Accessible.role: Accessible.Button
            Accessible.name: Catalogue.profiles.add
            Accessible.onPressAction: if (addButton.enabled) addButton.clicked()
            ToolTip.visible: hovered
            ToolTip.text: Catalogue.profiles.add
            ToolTip.delay: 500
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: addOptions.open()

            contentItem: Icon {
                name: "add"
                color: Theme.onPrimaryContainer
            }

            // A soft shadow built from rectangles (no shader effects on the software renderer).
            background: Item {
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 3
                    anchors.bottomMargin: -3
                    radius: 16
                    color: Theme.shadow
                    opacity: 0.18
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: Theme.primaryContainer
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: Theme.onPrimaryContainer
                    opacity: addButton.pressed ? 0.12 : addButton.hovered || addButton.visualFocus ? 0.08 : 0
                }
            }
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
