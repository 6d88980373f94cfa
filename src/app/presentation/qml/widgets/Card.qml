import QtQuick
import Quorvane.App

// A Material 3 filled card.
Rectangle {
    radius: 12
    color: Theme.surfaceContainerHigh
    border.width: 0
}
