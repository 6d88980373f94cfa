import QtQuick
import Quorvane.App

// Upload and download values of a card: side by side as badges (icon above text) when the grid
// says so, else stacked as rows (icon, then the text right-aligned). Upload comes first, in deep
// orange; download second, in blue.
Item {
    id: root

    required property string upload
    required property string download
    // Names the two texts for tests: <name>Upload, <name>Download.
    property string name
    required property bool badges

    HomeStatValue {
        x: 0
        y: root.badges ? (root.height - 44) / 2 : (root.height - 56) / 2
        width: root.badges ? (root.width - 12) / 2 : root.width
        height: root.badges ? 44 : 24
        badge: root.badges
        iconName: "arrow_upward"
        tint: Theme.upload
        text: root.upload
        labelName: root.name + "Upload"
    }
    HomeStatValue {
        x: root.badges ? (root.width + 12) / 2 : 0
        y: root.badges ? (root.height - 44) / 2 : (root.height - 56) / 2 + 32
        width: root.badges ? (root.width - 12) / 2 : root.width
        height: root.badges ? 44 : 24
        badge: root.badges
        iconName: "arrow_downward"
        tint: Theme.download
        text: root.download
        labelName: root.name + "Download"
    }
}
