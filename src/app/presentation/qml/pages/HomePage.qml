import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/home": the start-up error band, the cards of what the core reports, and the toggle
// of the chosen capture mode floating at the bottom right.
Item {
    id: page

    objectName: "homePage"

    HomeViewModel {
        id: homeModel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SysAppBar {
            Layout.fillWidth: true
            title: "Quorvane"
        }

        Flickable {
            id: scroller
            objectName: "homeScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 16 + 96
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: 16
                y: 8
                width: scroller.width - 32
                spacing: 12

                HomeInitErrorCard {
                    objectName: "initErrorCard"
                    Layout.fillWidth: true
                    // Once shown the band stays in the page; it empties when closed.
                    visible: homeModel.initErrorCardShown && homeModel.initError !== ""
                    viewModel: homeModel
                }
                HomeCardGrid {
                    objectName: "cardGrid"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    viewModel: homeModel
                }
            }
        }
    }

    HomeToggleFab {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        viewModel: homeModel
    }
}
