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
    SettingsTile {
        objectName: "settingsSubUa"
        title: Catalogue.settings.subUserAgent
        subtitle: root.model.subUaLabel
        onClicked: root.uaDialog.edit()
    }
    SettingsTile {
        objectName: "settingsDelayTestUrl"
        title: Catalogue.settings.delayTestUrl
        subtitle: root.model.delayTestUrl
        onClicked: root.editDialog.edit(title, root.model.delayTestUrl, {
            description: Catalogue.settings.delayTestUrlDesc
        }, text => root.model.submitDelayTestUrl(text))
    }
    SettingsTile {
        objectName: "settingsRuleSetProxy"
        title: Catalogue.settings.ruleSetProxy
        subtitle: root.model.ruleSetProxy
        onClicked: root.editDialog.edit(title, root.model.ruleSetProxy, {
            description: Catalogue.settings.ruleSetProxyDesc
        }, text => root.model.submitRuleSetProxy(text))
    }
    SettingsSwitchTile {
        objectName: "settingsAutoCheckUpdate"
        title: Catalogue.settings.autoCheckUpdate
        subtitle: Catalogue.settings.autoCheckUpdateDesc
        value: root.model.autoCheckUpdate
        onToggledTo: on => root.model.setAutoCheckUpdate(on)
    }
}
