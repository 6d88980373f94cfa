import QtQuick
import Quorvane.App

// Stands in for the hidden title bar: pressing and moving drags the window, a double click
// maximises it or restores it.
MouseArea {
    property point pressedAt

    acceptedButtons: Qt.LeftButton
    onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
    onPositionChanged: mouse => {
        if (pressed && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) > 4)
            Shell.startWindowDrag();
    }
    onDoubleClicked: Shell.toggleMaximize()
}
