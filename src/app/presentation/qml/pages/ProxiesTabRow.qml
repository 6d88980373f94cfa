pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The group tabs, scrollable and aligned to the start, and the button that opens the group list.
Rectangle {
    id: root

    required property ProxiesViewModel viewModel

    signal expandRequested()

    implicitHeight: 48
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 8
        spacing: 0

        TabBar {
            id: tabBar

            objectName: "proxiesTabBar"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The tabs are rebuilt with a new tag list; the view model then re-asserts the index.
            currentIndex: root.viewModel.currentIndex
            Material.accent: Theme.primary
            background: Item {}

            Repeater {
                model: root.viewModel.groupTags

                TabButton {
                    id: tab

                    required property string modelData
                    required property int index

                    objectName: "proxiesTab_" + index
                    width: implicitWidth
                    text: modelData
                    font.pixelSize: Theme.fontLabelLarge
                    font.weight: Font.Medium
                    font.capitalization: Font.MixedCase
                    Material.foreground: index === root.viewModel.currentIndex ? Theme.primary : Theme.onSurfaceVariant
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    Accessible.selectable: true
                    Accessible.selected: index === root.viewModel.currentIndex
                    Accessible.onPressAction: if (tab.enabled) tab.clicked()
                    KeyClick.enabled: true
                    onClicked: root.viewModel.currentIndex = index

                    background: StateLayer {
                        control: tab
                        tint: Theme.primary
                    }
                }
            }
        }

        IconButton {
            objectName: "proxiesExpandButton"
            iconName: "unfold_more"
            tooltip: Catalogue.proxies.expandGroups
            onClicked: root.expandRequested()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.outlineVariant
    }
}
