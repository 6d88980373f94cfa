import QtQuick
import Quorvane.App

// A settings row whose value is one of a few options: the label of the current one as subtitle;
// a tap opens the choice dialog.
SettingsTile {
    id: tile

    property string description
    // The options in order; their current value is the row's value.
    required property OptionListModel options
    required property SettingsChoiceDialog dialog

    signal chosen(string value)

    subtitle: tile.options.currentLabel
    onClicked: dialog.choose(title, description, options, options.current, choice => tile.chosen(choice))
}
