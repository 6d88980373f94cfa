pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.App

// One branch of the main router: a page per route of the branch, made while the route is on the
// branch's stack (and the branch has been shown once), visible while it is on top. A row of the
// router's branches.
Item {
    id: root

    required property int index
    // The branch's routes, root first, and the page file of each.
    required property var paths
    required property var pages

    readonly property var stack: Router.stacks[index]
    readonly property bool current: Router.branch === index
    property bool shownOnce: false

    onCurrentChanged: if (current) shownOnce = true
    Component.onCompleted: if (current) shownOnce = true

    Repeater {
        model: root.paths.length

        Loader {
            id: page

            required property int index
            readonly property string route: root.paths[page.index]

            objectName: "page:" + page.route
            anchors.fill: parent
            active: root.shownOnce && root.stack.indexOf(page.route) >= 0
            visible: root.stack[root.stack.length - 1] === page.route
            source: root.pages[page.index]
        }
    }
}
