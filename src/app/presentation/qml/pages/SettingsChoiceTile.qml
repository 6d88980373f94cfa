import QtQuick
import Quorvane.App

// A settings row whose value is one of a few options: the label of the current one as subtitle;
// a tap opens the choice dialog for its setting.
ListTile {
    id: tile

    // The SettingsViewModel.ChoiceSetting of the row.
    required property int setting
    property string description
    // The options in order; their current value is the row's value.
    required property OptionListModel options
    required property SettingsChoiceDialog dialog

    subtitle: tile.options.currentLabel
    onClicked: dialog.choose(setting, title, description, options)
}
