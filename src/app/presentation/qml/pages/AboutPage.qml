import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/settings/about": name and version, the manual update check, the project's links,
// the core's version, the log export and the removal of the elevated core. Its state starts afresh
// each time the page is opened.
ColumnLayout {
    id: page

    objectName: "aboutPage"
    spacing: 0

    AboutViewModel {
        id: aboutModel
    }

    SysAppBar {
        Layout.fillWidth: true
        title: Catalogue.texts["about.title"] ?? ""
    }

    TileList {
        objectName: "aboutList"
        Layout.fillWidth: true
        Layout.fillHeight: true

        AboutHeader {
            width: parent.width
            model: aboutModel
        }
        AboutCheckUpdateTile {
            model: aboutModel
        }
        ListTile {
            objectName: "aboutWebsite"
            title: Catalogue.texts["about.officialWebsite"] ?? ""
            subtitle: aboutModel.websiteUrl
            onClicked: aboutModel.openWebsite()

            Icon {
                name: "open_in_new"
                color: Theme.onSurfaceVariant
            }
        }
        ListTile {
            objectName: "aboutSourceCode"
            title: Catalogue.texts["about.sourceRepo"] ?? ""
            subtitle: aboutModel.sourceUrl
            onClicked: aboutModel.openSourceRepository()

            Icon {
                name: "open_in_new"
                color: Theme.onSurfaceVariant
            }
        }
        ListTile {
            objectName: "aboutKernelVersion"
            title: Catalogue.texts["about.kernelVersion"] ?? ""
            subtitle: aboutModel.kernelVersion !== "" ? aboutModel.kernelVersion
                : Catalogue.texts["about.loading"] ?? ""
            onClicked: aboutModel.openCoreRepository()

            Icon {
                name: "open_in_new"
                color: Theme.onSurfaceVariant
            }
        }
        AboutBusyTile {
            objectName: "aboutExportLog"
            title: Catalogue.texts["about.exportLog"] ?? ""
            busy: aboutModel.exporting
            iconName: "download"
            onClicked: aboutModel.exportLog()
        }
        AboutBusyTile {
            objectName: "aboutRemoveElevation"
            title: Catalogue.texts["about.removeElevation"] ?? ""
            subtitle: Catalogue.texts[aboutModel.removeElevationDescKey] ?? ""
            busy: aboutModel.removingElevation
            iconName: "delete_outline"
            onClicked: aboutModel.removeElevation()
        }
    }
}
