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
        text: Catalogue.texts["settings.sectionGeneral"] ?? ""
    }
    SettingsSwitchTile {
        objectName: "settingsAutoStart"
        title: Catalogue.texts["settings.autoStart"] ?? ""
        subtitle: Catalogue.texts["settings.autoStartDesc"] ?? ""
        value: root.model.autoStart
        onToggledTo: on => root.model.setAutoStart(on)
    }
    ListTile {
        objectName: "settingsSubUa"
        title: Catalogue.texts["settings.subUserAgent"] ?? ""
        subtitle: root.model.subUaLabel
        onClicked: root.uaDialog.edit()
    }
    ListTile {
        objectName: "settingsDelayTestUrl"
        title: Catalogue.texts["settings.delayTestUrl"] ?? ""
        subtitle: root.model.delayTestUrl
        onClicked: root.editDialog.edit(SettingsViewModel.TextSetting.DelayTestUrl, title, root.model.delayTestUrl,
            Catalogue.texts["settings.delayTestUrlDesc"] ?? "", false)
    }
    ListTile {
        objectName: "settingsRuleSetProxy"
        title: Catalogue.texts["settings.ruleSetProxy"] ?? ""
        subtitle: root.model.ruleSetProxy
        onClicked: root.editDialog.edit(SettingsViewModel.TextSetting.RuleSetProxy, title, root.model.ruleSetProxy,
            Catalogue.texts["settings.ruleSetProxyDesc"] ?? "", false)
    }
    SettingsSwitchTile {
        objectName: "settingsAutoCheckUpdate"
        title: Catalogue.texts["settings.autoCheckUpdate"] ?? ""
        subtitle: Catalogue.texts["settings.autoCheckUpdateDesc"] ?? ""
        value: root.model.autoCheckUpdate
        onToggledTo: on => root.model.setAutoCheckUpdate(on)
    }
}
