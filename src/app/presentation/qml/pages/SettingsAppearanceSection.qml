import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The Appearance section (theme, language) and the Other section with the way to the about page.
Column {
    id: root

    required property SettingsViewModel model
    required property SettingsChoiceDialog choiceDialog

    SettingsSection {
        text: Catalogue.settings.sectionAppearance
    }
    SettingsChoiceTile {
        objectName: "settingsTheme"
        enabled: root.model.ready
        title: Catalogue.settings.theme
        description: Catalogue.settings.themeDesc
        options: root.model.themeOptions
        dialog: root.choiceDialog
        setting: SettingsViewModel.ChoiceSetting.Theme
    }
    SettingsChoiceTile {
        objectName: "settingsLanguage"
        enabled: root.model.ready
        title: Catalogue.settings.language
        description: Catalogue.settings.languageDesc
        options: root.model.languageOptions
        dialog: root.choiceDialog
        setting: SettingsViewModel.ChoiceSetting.Language
    }
    SettingsSection {
        text: Catalogue.settings.sectionOther
    }
    ListTile {
        objectName: "settingsAbout"
        title: Catalogue.settings.about
        subtitle: Catalogue.settings.aboutDesc
        onClicked: Router.push("/settings/about")

        Icon {
            name: "chevron_right"
            color: Theme.onSurfaceVariant
        }
    }
}
