import QtQuick

// A settings row whose value is one of a few options: the label of the current one as subtitle;
// a tap opens the choice dialog for its setting.
ListTile {
    id: tile

    // The SettingsViewModel.ChoiceSetting of the row.
    required property int setting
    property string description
    property string value
    // {value, label} maps, in order.
    property var options: []
    required property SettingsChoiceDialog dialog

    subtitle: {
        for (const option of tile.options) {
            if (option.value === tile.value)
                return option.label;
        }
        return tile.value;
    }
    onClicked: dialog.choose(setting, title, description, options, value)
}
