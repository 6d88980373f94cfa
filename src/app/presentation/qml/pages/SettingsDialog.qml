import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The frame of the settings dialogs, drawn like the window's other dialogs: a rounded surface and
// the title in the large style. `frameName` names the surface so it can be found while open.
Dialog {
    id: dialog

    property string frameName

    modal: true
    Overlay.modal: Scrim {}
    // The dialog takes the keyboard focus, so Esc closes it and Tab moves through it.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 16

    background: Rectangle {
        objectName: dialog.frameName
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    header: Label {
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        font.pixelSize: 24
        color: Theme.onSurface
        Accessible.role: Accessible.Heading
    }
}
