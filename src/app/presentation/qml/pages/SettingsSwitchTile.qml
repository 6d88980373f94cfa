import QtQuick
import QtQuick.Controls.Material

// A settings row with a switch. The switch always shows `value`: a tap asks for the change with
// `toggledTo`, and the owner's new value (or the old one, when the change failed) comes back
// through `value`.
SettingsTile {
    id: tile

    property bool value

    signal toggledTo(bool on)

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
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
    }
}
