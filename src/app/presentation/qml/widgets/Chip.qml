import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A Material 3 filter chip: outlined, filled with the secondary container when checked.
AbstractButton {
    id: control

    // What a click does: a checkable chip changes its state first.
    function activate(): void {
        if (checkable)
            toggle();
        clicked();
    }

    checkable: true
    implicitHeight: 32
    implicitWidth: contentItem.implicitWidth + 32
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.onPressAction: if (control.enabled) control.activate()
    Accessible.onToggleAction: if (control.enabled) control.activate()
    KeyClick.onActivated: activate()

    contentItem: Text {
        text: control.text
        font.pixelSize: Theme.fontLabelLarge
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.checked ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
    }
    background: Rectangle {
        radius: 8
        color: control.checked ? Theme.secondaryContainer : "transparent"
        border.width: control.checked ? 0 : 1
        border.color: Theme.outline
    }
}
