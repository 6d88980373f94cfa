import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The navigation rail: the logo (also the window's drag handle) and the four branches.
Rectangle {
    id: root

    objectName: "navigationRail"
    implicitWidth: 88
    color: Theme.surfaceContainerLow

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 16
        spacing: 12

        Image {
            objectName: "railLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/quorvane/assets/logo.svg"
            sourceSize.width: 40
            sourceSize.height: 40
            width: 40
            height: 40
            Accessible.name: "Quorvane"

            WindowDragArea {
                objectName: "logoDragArea"
                anchors.fill: parent
            }
        }

        Item { width: 1; height: 12 }

        Repeater {
            model: [
                { path: "/home", label: Catalogue.nav.home, icon: "home", variant: "outlined" },
                { path: "/proxies", label: Catalogue.nav.proxies, icon: "cloud", variant: "outlined" },
                { path: "/profiles", label: Catalogue.nav.profiles, icon: "code", variant: "rounded" },
                { path: "/settings", label: Catalogue.nav.settings, icon: "settings", variant: "outlined" }
            ]

            RailItem {
                required property var modelData
                required property int index
                objectName: "rail:" + modelData.path
                iconName: modelData.icon
                iconVariant: modelData.variant
                label: modelData.label
                selected: Router.branch === index && Router.notFoundPath === ""
                onClicked: Router.navigate(index)
            }
        }
    }
}
