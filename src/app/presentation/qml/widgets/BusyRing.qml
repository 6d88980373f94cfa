import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A small spinning progress ring, the one every busy mark of the window uses. The ring itself is
// made only while it spins in a window on screen: a window that is hidden or minimised draws no
// frames, so the spin of a ring there, and the fade-out a stopped ring plays, would never end and
// would keep the animation timer waking the process 60 times a second.
Item {
    id: control

    property real size: 16
    // Whether the ring spins; by default while it is visible.
    property bool running: visible
    property color colour: Theme.primary
    readonly property bool spinning: running && visible && Window.window !== null
        && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized

    implicitWidth: size
    implicitHeight: size

    Loader {
        anchors.fill: parent
        active: control.spinning
        // The loaded ring takes its colour from here: Material's attached values pass to children.
        Material.accent: control.colour
        sourceComponent: BusyIndicator {
            padding: 0
            running: true
        }
    }
}
