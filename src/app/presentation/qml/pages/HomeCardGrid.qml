import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The six cards in a staggered grid, each at the place the view model gives it for the grid's width.
Item {
    id: root

    required property HomeViewModel viewModel

    readonly property homeGridLayout layout: root.viewModel.gridLayout(root.width)

    implicitHeight: layout.height

    // The places in `layout.cards` are in the order of these cards.
    HomeCardShell {
        objectName: "speedCard"
        slot: root.layout.cards[0]
        icon: "speed"
        title: Catalogue.home.speed
        HomeStatPair {
            anchors.fill: parent
            badges: root.layout.statBadges
            name: "speed"
            upload: root.viewModel.uploadSpeed
            download: root.viewModel.downloadSpeed
        }
    }
    HomeCardShell {
        objectName: "trafficCard"
        slot: root.layout.cards[1]
        icon: "data_usage"
        title: Catalogue.home.trafficTotal
        HomeStatPair {
            anchors.fill: parent
            badges: root.layout.statBadges
            name: "traffic"
            upload: root.viewModel.uploadTotal
            download: root.viewModel.downloadTotal
        }
    }
    HomeModeCard {
        objectName: "modeCard"
        slot: root.layout.cards[2]
        viewModel: root.viewModel
    }
    HomeProxyModeCard {
        objectName: "proxyModeCard"
        slot: root.layout.cards[3]
        viewModel: root.viewModel
    }
    HomeCardShell {
        objectName: "connectionsCard"
        slot: root.layout.cards[4]
        icon: "link"
        title: Catalogue.home.connections
        Column {
            anchors.centerIn: parent
            Label {
                objectName: "connectionCount"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.viewModel.connectionCount
                font.pixelSize: Theme.fontFigureLarge
                font.bold: true
                color: Theme.primary
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Catalogue.home.connectionCount
                font.pixelSize: Theme.fontBodySmall
                color: Theme.onSurfaceVariant
            }
        }
    }
    HomeCardShell {
        objectName: "memoryCard"
        slot: root.layout.cards[5]
        icon: "memory"
        title: Catalogue.home.memory
        Label {
            objectName: "memoryUsage"
            anchors.centerIn: parent
            text: root.viewModel.memory
            font.pixelSize: Theme.fontFigure
            font.bold: true
            color: Theme.memory
        }
    }
}
