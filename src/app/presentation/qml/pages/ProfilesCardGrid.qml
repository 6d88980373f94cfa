pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App

// The scrolling grid of profile cards in list order: two columns where the width exceeds 400
// logical pixels, else one. Scroll steps tell the view model whether to show the add button.
Flickable {
    id: root

    required property ProfilesViewModel viewModel

    signal editRequested(ProfilesCard card)

    objectName: "profilesGrid"
    clip: true
    contentWidth: width
    contentHeight: grid.implicitHeight + 16 + 88 // room below the last card for the add button
    boundsBehavior: Flickable.StopAtBounds
    onContentYChanged: root.viewModel.scrolled(contentY)

    ScrollBar.vertical: ScrollBar {}

    GridLayout {
        id: grid

        readonly property int count: root.viewModel.columnsFor(root.width)
        readonly property real cellWidth: (width - (count - 1) * columnSpacing) / count

        objectName: "profilesGridLayout"
        x: 16
        y: 8
        width: root.width - 32
        columns: count
        columnSpacing: 12
        rowSpacing: 12

        Repeater {
            // The rows change in place: a card stays while its profile does, so focus and hover
            // survive a change.
            model: root.viewModel.cards

            ProfilesCard {
                id: delegate

                required property int index

                Layout.preferredWidth: grid.cellWidth
                Layout.fillHeight: true
                cardIndex: delegate.index
                viewModel: root.viewModel
                onEditRequested: root.editRequested(delegate)
            }
        }
    }
}
