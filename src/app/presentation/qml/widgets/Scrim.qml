import QtQuick
import Quorvane.App

// The backdrop of a modal dialog: the theme's scrim at 32 %, which dims the page in both themes
// (the style's own backdrop is light in the dark theme and lightens the page).
Rectangle {
    color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.32)
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
