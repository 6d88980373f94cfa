import QtQuick
import QtQuick.Layouts
import Quorvane.App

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

            Repeater {
                model: Router.branches

                BranchStack {}
            }
        }
    }
}
