import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The dialog of a choice row: the row's title and description and one entry per option, the
// current one marked. Choosing an entry hands the option to the view model, which changes
// nothing when it is the current one; Esc or a tap outside closes the dialog with nothing chosen.
SingleChoiceDialog {
    id: dialog

    required property SettingsViewModel model
    // The SettingsViewModel.ChoiceSetting being chosen.
    property int setting

    function choose(setting: int, title: string, description: string, options: OptionListModel) {
        dialog.setting = setting;
        dialog.title = title;
        dialog.description = description;
        dialog.options = options;
        dialog.open();
    }

    frameName: "settingsChoiceDialog"
    entryName: "settingsChoice_"
    onChosen: value => dialog.model.choose(dialog.setting, value)
}
