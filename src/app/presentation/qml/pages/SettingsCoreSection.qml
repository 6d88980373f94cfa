import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The Core section: proxy service with Allow LAN under it, port, IPv6, TUN stack, Clash API with
// its address under it, log level.
Column {
    id: root

    required property SettingsViewModel model
    required property SettingsEditDialog editDialog
    required property SettingsChoiceDialog choiceDialog

    SettingsSection {
        text: Catalogue.settings.sectionCore
    }
    SettingsSwitchTile {
        objectName: "settingsProxyService"
        title: Catalogue.settings.proxyService
        subtitle: Catalogue.settings.proxyServiceDesc
        value: root.model.proxyService
        // The system proxy needs the port: the switch stays on while it is set.
        enabled: root.model.proxyServiceEditable
        onToggledTo: on => root.model.setProxyService(on)
    }
    SettingsExpand {
        objectName: "settingsAllowLanExpand"
        width: parent.width
        expanded: root.model.proxyService

        SettingsSwitchTile {
            objectName: "settingsAllowLan"
            title: Catalogue.settings.allowLan
            subtitle: Catalogue.settings.allowLanDesc
            value: root.model.allowLan
            onToggledTo: on => root.model.setAllowLan(on)
        }
    }
    SettingsTextTile {
        objectName: "settingsPort"
        title: Catalogue.settings.port
        subtitle: root.model.portLabel
        value: root.model.portText
        description: Catalogue.settings.portDesc
        numeric: true
        dialog: root.editDialog
        setting: SettingsViewModel.TextSetting.Port
    }
    SettingsSwitchTile {
        objectName: "settingsIpv6"
        title: Catalogue.settings.ipv6
        subtitle: Catalogue.settings.ipv6Desc
        value: root.model.ipv6
        onToggledTo: on => root.model.setIpv6(on)
    }
    SettingsChoiceTile {
        objectName: "settingsTunStack"
        title: Catalogue.settings.tunStack
        description: Catalogue.settings.tunStackDesc
        options: root.model.tunStackOptions
        dialog: root.choiceDialog
        setting: SettingsViewModel.ChoiceSetting.TunStack
    }
    SettingsSwitchTile {
        objectName: "settingsClashApi"
        title: Catalogue.settings.clashApi
        subtitle: Catalogue.settings.clashApiDesc
        value: root.model.clashApi
        onToggledTo: on => root.model.setClashApi(on)
    }
    SettingsTextTile {
        objectName: "settingsApiAddress"
        visible: root.model.clashApi
        title: Catalogue.settings.apiAddress
        value: root.model.apiAddress
        dialog: root.editDialog
        setting: SettingsViewModel.TextSetting.ApiAddress
    }
    SettingsChoiceTile {
        objectName: "settingsLogLevel"
        title: Catalogue.settings.logLevel
        description: Catalogue.settings.logLevelDesc
        options: root.model.logLevelOptions
        dialog: root.choiceDialog
        setting: SettingsViewModel.ChoiceSetting.LogLevel
    }
}
