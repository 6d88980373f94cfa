import QtQuick

// A settings row whose value is one of a few options: the label of the current one as subtitle;
// a tap opens the choice dialog.
ListTile {
    id: tile

    property string description
    property string value
    // {value, label} maps, in order.
    property var options: []
    required property SettingsChoiceDialog dialog

    signal chosen(string value)

    subtitle: {
        for (const option of tile.options) {
            if (option.value === tile.value)
                return option.label;
        }
        return tile.value;
    }
    onClicked: dialog.choose(title, description, options, value, choice => tile.chosen(choice))
}
