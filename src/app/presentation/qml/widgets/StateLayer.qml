import QtQuick
import QtQuick.Templates as T
import Quorvane.App

// The Material 3 state layer of a control: its content colour at 8 % while hovered or focused from
// the keyboard and 12 % while pressed. Controls draw it in place of the style's press ripple, whose
// animated wave the software scene graph can leave standing on the window.
Rectangle {
    id: layer

    required property T.AbstractButton control
    property color tint: Theme.onSurface
    // Held at the hover level, as for the current entry of a list moved through by keyboard.
    property bool lit: false

    color: tint
    opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered || control.visualFocus || lit ? 0.08 : 0
}
