import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/settings": one scrolling list of every setting in four sections. Each row reads
// its value from the view model and changes it through the value's owner.
ColumnLayout {
    id: page

    objectName: "settingsPage"
    spacing: 0

    SettingsViewModel {
        id: settingsModel
    }

    SysAppBar {
        Layout.fillWidth: true
        title: Catalogue.settings.title
    }

    TileList {
        objectName: "settingsList"
        Layout.fillWidth: true
        Layout.fillHeight: true

        // Until the stored settings are read, the rows would show defaults: they wait.
        Label {
            objectName: "settingsWaiting"
            visible: !settingsModel.ready
            width: parent.width
            padding: 16
            horizontalAlignment: Text.AlignHCenter
            text: Catalogue.home.waitingCore
            color: Theme.disabled
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsCoreSection {
            enabled: settingsModel.ready
            width: parent.width
            model: settingsModel
            editDialog: editDialog
            choiceDialog: choiceDialog
        }
        SettingsGeneralSection {
            enabled: settingsModel.ready
            width: parent.width
            model: settingsModel
            editDialog: editDialog
            uaDialog: uaDialog
        }
        SettingsAppearanceSection {
            width: parent.width
            model: settingsModel
            choiceDialog: choiceDialog
        }
    }

    SettingsEditDialog {
        id: editDialog
        model: settingsModel
    }
    SettingsChoiceDialog {
        id: choiceDialog
        model: settingsModel
    }
    SettingsUaDialog {
        id: uaDialog
        model: settingsModel
    }
}
