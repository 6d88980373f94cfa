import QtQuick
import QtQuick.Controls.Material

// A settings row with a switch. The switch always shows `value`: a tap asks for the change with
// `toggledTo`, and the owner's new value (or the old one, when the change failed) comes back
// through `value`.
ListTile {
    id: tile

    property bool value

    signal toggledTo(bool on)

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.onToggleAction: if (tile.enabled) tile.clicked()
    onClicked: toggledTo(!value)

    Switch {
        id: control
        objectName: tile.objectName === "" ? "" : tile.objectName + "Switch"
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        focusPolicy: Qt.NoFocus
        checked: tile.value
        enabled: tile.enabled
        Accessible.ignored: true
        onToggled: {
            tile.toggledTo(checked);
            checked = Qt.binding(() => tile.value);
        }

        // Drawn from rectangles: the style's own handle needs shader effects.
        indicator: Rectangle {
            implicitWidth: 52
            implicitHeight: 32
            x: control.leftPadding
            y: (control.height - height) / 2
            radius: 16
            opacity: control.enabled ? 1 : 0.38
            color: control.checked ? Theme.primary : Theme.surfaceVariant
            border.width: control.checked ? 0 : 2
            border.color: Theme.outline

            Rectangle {
                readonly property real size: control.checked ? 24 : 16
                width: size
                height: size
                radius: size / 2
                anchors.verticalCenter: parent.verticalCenter
                x: control.checked ? parent.width - width - 4 : 8
                color: control.checked ? Theme.onPrimary : Theme.outline
                Behavior on x {
                    NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
                }
            }
        }
    }
}
