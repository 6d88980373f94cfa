import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The six cards in a staggered grid: each card goes to the top of the shortest column, 12 pixels
// apart both ways. 3 columns above 600 pixels of width, 2 above 350, else 1.
Item {
    id: root

    required property HomeViewModel viewModel

    readonly property int spacing: 12
    readonly property int columns: width > 600 ? 3 : width > 350 ? 2 : 1
    readonly property real columnWidth: (width - spacing * (columns - 1)) / columns
    // Card heights in card order: speed, total traffic, outbound mode, proxy mode, connections, memory.
    readonly property var heights: [124, 124, 260, 124, 124, 124]
    readonly property var slots: place(columns, heights)

    // The column and top of each card, and the height of the tallest column.
    function place(columnCount: int, cardHeights: var): var {
        let tops = [];
        for (let c = 0; c < columnCount; ++c)
            tops.push(0);
        let cards = [];
        for (let i = 0; i < cardHeights.length; ++i) {
            let shortest = 0;
            for (let c = 1; c < columnCount; ++c) {
                if (tops[c] < tops[shortest])
                    shortest = c;
            }
            cards.push({ column: shortest, y: tops[shortest] });
            tops[shortest] += cardHeights[i] + spacing;
        }
        return { cards: cards, height: Math.max(...tops) - spacing };
    }

    implicitHeight: slots.height

    HomeCardShell {
        readonly property var slot: root.slots.cards[0]
        objectName: "speedCard"
        x: slot.column * (root.columnWidth + root.spacing)
        y: slot.y
        width: root.columnWidth
        height: root.heights[0]
        icon: "speed"
        title: Catalogue.home.speed
        HomeStatPair {
            anchors.fill: parent
            cardWidth: root.columnWidth
            name: "speed"
            upload: root.viewModel.uploadSpeed
            download: root.viewModel.downloadSpeed
        }
    }
    HomeCardShell {
        readonly property var slot: root.slots.cards[1]
        objectName: "trafficCard"
        x: slot.column * (root.columnWidth + root.spacing)
        y: slot.y
        width: root.columnWidth
        height: root.heights[1]
        icon: "data_usage"
        title: Catalogue.home.trafficTotal
        HomeStatPair {
            anchors.fill: parent
            cardWidth: root.columnWidth
            name: "traffic"
            upload: root.viewModel.uploadTotal
            download: root.viewModel.downloadTotal
        }
    }
    HomeModeCard {
        readonly property var slot: root.slots.cards[2]
        objectName: "modeCard"
        x: slot.column * (root.columnWidth + root.spacing)
        y: slot.y
        width: root.columnWidth
        height: root.heights[2]
        viewModel: root.viewModel
    }
    HomeProxyModeCard {
        readonly property var slot: root.slots.cards[3]
        objectName: "proxyModeCard"
        x: slot.column * (root.columnWidth + root.spacing)
        y: slot.y
        width: root.columnWidth
        height: root.heights[3]
        viewModel: root.viewModel
    }
    HomeCardShell {
        readonly property var slot: root.slots.cards[4]
        objectName: "connectionsCard"
        x: slot.column * (root.columnWidth + root.spacing)
        y: slot.y
        width: root.columnWidth
        height: root.heights[4]
        icon: "link"
        title: Catalogue.home.connections
        Column {
            anchors.centerIn: parent
            Label {
                objectName: "connectionCount"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.viewModel.connectionCount
                font.pixelSize: 26
                font.bold: true
                color: Theme.primary
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Catalogue.home.connectionCount
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
    }
    HomeCardShell {
        readonly property var slot: root.slots.cards[5]
        objectName: "memoryCard"
        x: slot.column * (root.columnWidth + root.spacing)
        y: slot.y
        width: root.columnWidth
        height: root.heights[5]
        icon: "memory"
        title: Catalogue.home.memory
        Label {
            objectName: "memoryUsage"
            anchors.centerIn: parent
            text: root.viewModel.memory
            font.pixelSize: 20
            font.bold: true
            color: "#9C27B0"
        }
    }
}
