import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// The frame of every dialog of the window: modal over a scrim, centred on the window, a rounded
// surface and the title in the headline style above the content. `frameName` names the surface
// and `titleName` the title, so tests and screen readers find them (a popup itself is not an item).
Dialog {
    id: dialog

    property string frameName
    property string titleName
    // The widest the dialog grows; it keeps 24 pixels to the window's edges on either side.
    property real preferredWidth: 420
    // The title reads as a heading to screen readers.
    property bool titleIsHeading: true
    property real titleBottomPadding: 0

    modal: true
    Overlay.modal: Scrim {}
    anchors.centerIn: Overlay.overlay
    width: Math.min(preferredWidth, (parent ? parent.width : preferredWidth) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 16

    background: Rectangle {
        objectName: dialog.frameName
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    header: Label {
        objectName: dialog.titleName
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: dialog.titleBottomPadding
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontHeadlineSmall
        color: Theme.onSurface
        Accessible.role: dialog.titleIsHeading ? Accessible.Heading : Accessible.StaticText
    }
}
