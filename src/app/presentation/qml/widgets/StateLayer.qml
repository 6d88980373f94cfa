import QtQuick
import QtQuick.Templates as T
import Quorvane.App

// The Material 3 state layer of a control: its content colour at 8 % while hovered or focused from
// the keyboard and 12 % while pressed. Controls draw it in place of the style's press ripple, whose
// animated wave the software scene graph can leave standing on the window. Without a control (an
// item with a mouse area of its own), the owner binds pressed, hovered and focused itself.
Rectangle {
    id: layer

    property T.AbstractButton control: null
    property color tint: Theme.onSurface
    property bool pressed: control ? control.down : false
    property bool hovered: control ? control.hovered : false
    property bool focused: control ? control.visualFocus : false
    property bool active: control ? control.enabled : true
    // Held at the hover level, as for the current entry of a list moved through by keyboard.
    property bool lit: false
    property real hoverLevel: 0.08
    property real pressLevel: 0.12

    color: tint
    opacity: !active ? 0 : pressed ? pressLevel : hovered || focused || lit ? hoverLevel : 0
}
