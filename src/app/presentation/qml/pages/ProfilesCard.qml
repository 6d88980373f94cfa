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
    // The roles of one row of ProfilesViewModel.cards.
    required property string file
    required property string name
    required property string typeLabel
    required property bool isUrl
    required property bool selected
    required property bool updating
    required property bool hasTraffic
    required property real progress
    required property string usage
    required property string timeAgo
    required property string expiry
    // The edit dialog's fields.
    required property string url
    required property string intervalText

    // The edit button: the dialog opens with this card's fields.
    signal editRequested
    signal clicked

    objectName: "profileCard" + cardIndex
    implicitHeight: content.implicitHeight + 24
    color: selected ? Theme.secondaryContainer : Theme.surfaceContainerHigh
    border.width: selected ? 2 : 0
    border.color: Theme.primary

    activeFocusOnTab: true
    // A list item, not a button: a button's children (its texts and buttons) are hidden from
    // screen readers.
    Accessible.role: Accessible.ListItem
    Accessible.name: root.name
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: root.clicked()
    KeyClick.space: true
    onClicked: root.viewModel.select(root.file)

    MouseArea {
        id: tapArea

        objectName: "profileTap" + root.cardIndex
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    // Hover and keyboard focus.
    StateLayer {
        anchors.fill: parent
        radius: parent.radius
        pressed: tapArea.pressed
        hovered: tapArea.containsMouse
        focused: root.activeFocus
        pressLevel: 0.10
        hoverLevel: 0.06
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
                text: root.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontBodyLarge
                font.bold: true
                color: root.selected ? Theme.primary : Theme.onSurface
            }
            Label {
                objectName: "profileType" + root.cardIndex
                text: root.typeLabel
                font.pixelSize: Theme.fontLabelSmall
                font.weight: Font.Medium
                color: Theme.onSurfaceVariant
            }
        }

        Rectangle {
            objectName: "profileBar" + root.cardIndex
            Layout.fillWidth: true
            visible: root.hasTraffic
            implicitHeight: 6
            radius: 3
            color: Theme.outlineVariant

            Rectangle {
                width: parent.width * (root.progress)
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
                text: root.timeAgo
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodySmall
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "profileUsage" + root.cardIndex
                visible: root.hasTraffic
                text: root.usage
                font.pixelSize: Theme.fontBodySmall
                color: Theme.onSurfaceVariant
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            Icon {
                visible: root.expiry !== ""
                name: "event"
                size: 16
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "profileExpiry" + root.cardIndex
                visible: root.expiry !== ""
                Layout.leftMargin: 4
                text: root.expiry
                font.pixelSize: Theme.fontBodySmall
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
                onClicked: root.viewModel.remove(root.file)
            }
            // The button is disabled while its profile updates, and a disabled control sees no
            // hover: the frame around it shows the "Updating..." tooltip then.
            Item {
                implicitWidth: refreshButton.implicitWidth
                implicitHeight: refreshButton.implicitHeight
                visible: root.isUrl
                ToolTip.visible: refreshHover.hovered && refreshButton.updating
                ToolTip.text: refreshButton.tooltip
                ToolTip.delay: 500

                HoverHandler {
                    id: refreshHover
                }

                IconButton {
                    id: refreshButton

                    readonly property bool updating: root.updating

                    objectName: "profileRefresh" + root.cardIndex
                    anchors.fill: parent
                    enabled: !updating
                    iconName: "refresh"
                    iconSize: 20
                    iconColour: updating ? "transparent" : Theme.onSurfaceVariant
                    tooltip: updating ? Catalogue.profiles.updating : Catalogue.profiles.update
                    onClicked: root.viewModel.refresh(root.file)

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
