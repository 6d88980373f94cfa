import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// One profile: name and type, the traffic bar, the time since its last download and the used
// amount, the expiry date and the edit, remove and refresh buttons. A tap anywhere selects it.
Card {
    id: root

    required property ProfilesViewModel viewModel
    required property int cardIndex
    // One map of ProfilesViewModel.cards.
    required property var card
    readonly property bool selected: card.selected ?? false

    signal editRequested

    objectName: "profileCard" + cardIndex
    implicitHeight: content.implicitHeight + 24
    color: selected ? Theme.secondaryContainer : Theme.surfaceContainerHigh
    border.width: selected ? 2 : 0
    border.color: Theme.primary

    activeFocusOnTab: true
    // A list item, not a button: a button's children (its texts and buttons) are hidden from
    // screen readers.
    Accessible.role: Accessible.ListItem
    Accessible.name: card.name ?? ""
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: root.viewModel.select(card.file)
    Keys.onReturnPressed: root.viewModel.select(card.file)
    Keys.onEnterPressed: root.viewModel.select(card.file)
    Keys.onSpacePressed: root.viewModel.select(card.file)

    MouseArea {
        id: tapArea

        objectName: "profileTap" + root.cardIndex
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.viewModel.select(root.card.file)
    }

    // Hover and keyboard focus.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: tapArea.pressed ? 0.10 : tapArea.containsMouse || root.activeFocus ? 0.06 : 0
    }

    ColumnLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        anchors.leftMargin: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                objectName: "profileName" + root.cardIndex
                Layout.fillWidth: true
                text: root.card.name ?? ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.bold: true
                color: root.selected ? Theme.primary : Theme.onSurface
            }
            Label {
                objectName: "profileType" + root.cardIndex
                text: root.card.typeLabel ?? ""
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.onSurfaceVariant
            }
        }

        Rectangle {
            objectName: "profileBar" + root.cardIndex
            Layout.fillWidth: true
            visible: root.card.hasTraffic ?? false
            implicitHeight: 6
            radius: 3
            color: Theme.outlineVariant

            Rectangle {
                width: parent.width * (root.card.progress ?? 0)
                height: parent.height
                radius: 3
                color: Theme.primary
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                objectName: "profileTime" + root.cardIndex
                Layout.fillWidth: true
                text: root.card.timeAgo ?? ""
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "profileUsage" + root.cardIndex
                visible: root.card.hasTraffic ?? false
                text: root.card.usage ?? ""
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            Icon {
                visible: (root.card.expiry ?? "") !== ""
                name: "event"
                size: 16
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "profileExpiry" + root.cardIndex
                visible: (root.card.expiry ?? "") !== ""
                Layout.leftMargin: 4
                text: root.card.expiry ?? ""
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Item {
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "profileEdit" + root.cardIndex
                iconName: "edit"
                iconSize: 20
                tooltip: Catalogue.profiles.edit
                onClicked: root.editRequested()
            }
            IconButton {
                objectName: "profileRemove" + root.cardIndex
                iconName: "delete_outline"
                iconSize: 20
                tooltip: Catalogue.profiles.remove
                onClicked: root.viewModel.remove(root.card.file)
            }
            // The button is disabled while its profile updates, and a disabled control sees no
            // hover: the frame around it shows the "Updating..." tooltip then.
            Item {
                implicitWidth: refreshButton.implicitWidth
                implicitHeight: refreshButton.implicitHeight
                visible: root.card.isUrl ?? false
                ToolTip.visible: refreshHover.hovered && refreshButton.updating
                ToolTip.text: refreshButton.tooltip
                ToolTip.delay: 500

                HoverHandler {
                    id: refreshHover
                }

                IconButton {
                    id: refreshButton

                    readonly property bool updating: root.card.updating ?? false

                    objectName: "profileRefresh" + root.cardIndex
                    anchors.fill: parent
                    enabled: !updating
                    iconName: "refresh"
                    iconSize: 20
                    iconColour: updating ? "transparent" : Theme.onSurfaceVariant
                    tooltip: updating ? Catalogue.profiles.updating : Catalogue.profiles.update
                    onClicked: root.viewModel.refresh(root.card.file)

                    BusyRing {
                        objectName: "profileSpinner" + root.cardIndex
                        anchors.centerIn: parent
                        visible: refreshButton.updating
                        size: 18
                    }
                }
            }
        }
    }
}
