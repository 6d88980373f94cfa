import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Pages

// The frame: the navigation rail on the left and the current branch filling the rest. Each branch
// keeps its pages while another one is shown; a page is made when first shown.
Rectangle {
    id: root

    objectName: "desktopShell"
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        spacing: 0

        NavigationRail {
            Layout.fillHeight: true
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Router.branch

            BranchStack {
                branch: 0
                routes: ["/home"]
                pages: [homePage]
            }
            BranchStack {
                branch: 1
                routes: ["/proxies"]
                pages: [proxiesPage]
            }
            BranchStack {
                branch: 2
                routes: ["/profiles"]
                pages: [profilesPage]
            }
            BranchStack {
                branch: 3
                routes: ["/settings", "/settings/about"]
                pages: [settingsPage, aboutPage]
            }
        }
    }

    Component { id: homePage; HomePage {} }
    Component { id: proxiesPage; ProxiesPage {} }
    Component { id: profilesPage; ProfilesPage {} }
    Component { id: settingsPage; SettingsPage {} }
    Component { id: aboutPage; AboutPage {} }
}
