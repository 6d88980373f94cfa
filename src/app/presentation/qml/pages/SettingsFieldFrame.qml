import QtQuick
import Quorvane.App

// The outlined border of a dialog's text field: the primary colour while it has the focus, the
// error colour after a failed validation.
Rectangle {
    required property Item field
    property bool failed: false

    implicitHeight: 48
    radius: 4
    color: "transparent"
    border.width: field.activeFocus ? 2 : 1
    border.color: failed ? Theme.error : field.activeFocus ? Theme.primary : Theme.outline
}
