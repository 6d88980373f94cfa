import QtQuick
import Quorvane.Widgets

// A settings row whose value is edited as text: the value as subtitle (unless the row shows it
// otherwise); a tap opens the edit dialog for its setting.
ListTile {
    id: tile

    // The SettingsViewModel.TextSetting of the row.
    required property int setting
    // The text the edit dialog starts with.
    required property string value
    property string description
    // Only digits may be typed.
    property bool numeric: false
    required property SettingsEditDialog dialog

    subtitle: tile.value
    onClicked: dialog.edit(setting, title, value, description, numeric)
}
