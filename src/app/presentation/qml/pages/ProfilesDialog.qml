import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The frame of the profiles page's own dialogs, drawn like the shared choice dialog: modal, centred
// over the window, rounded, the title above. `itemName` names the frame's item for tests and
// screen readers (a popup itself is not an item).
Dialog {
    id: dialog

    property string itemName

    modal: true
    Overlay.modal: Scrim {}
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 16

    background: Rectangle {
        objectName: dialog.itemName
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    header: Label {
        objectName: dialog.itemName + "Title"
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
