import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The General section: launch at login, subscription User-Agent, delay test URL, rule-set proxy,
// update check at start.
Column {
    id: root

    required property SettingsViewModel model
    required property SettingsEditDialog editDialog
    required property SettingsUaDialog uaDialog

    SettingsSection {
        text: Catalogue.settings.sectionGeneral
    }
    SettingsSwitchTile {
        objectName: "settingsAutoStart"
        title: Catalogue.settings.autoStart
        subtitle: Catalogue.settings.autoStartDesc
        value: root.model.autoStart
        onToggledTo: on => root.model.setAutoStart(on)
    }
    ListTile {
        objectName: "settingsSubUa"
        title: Catalogue.settings.subUserAgent
        subtitle: root.model.subUaLabel
        onClicked: root.uaDialog.edit()
    }
    SettingsTextTile {
        objectName: "settingsDelayTestUrl"
        title: Catalogue.settings.delayTestUrl
        value: root.model.delayTestUrl
        description: Catalogue.settings.delayTestUrlDesc
        dialog: root.editDialog
        setting: SettingsViewModel.TextSetting.DelayTestUrl
    }
    SettingsTextTile {
        objectName: "settingsRuleSetProxy"
        title: Catalogue.settings.ruleSetProxy
        value: root.model.ruleSetProxy
        description: Catalogue.settings.ruleSetProxyDesc
        dialog: root.editDialog
        setting: SettingsViewModel.TextSetting.RuleSetProxy
    }
    SettingsSwitchTile {
        objectName: "settingsAutoCheckUpdate"
        title: Catalogue.settings.autoCheckUpdate
        subtitle: Catalogue.settings.autoCheckUpdateDesc
        value: root.model.autoCheckUpdate
        onToggledTo: on => root.model.setAutoCheckUpdate(on)
    }
}
