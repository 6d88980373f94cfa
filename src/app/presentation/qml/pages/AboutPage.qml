import QtQuick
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
        title: Catalogue.about.title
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
            title: Catalogue.about.officialWebsite
            subtitle: aboutModel.websiteUrl
            onClicked: aboutModel.openWebsite()

            Icon {
                name: "open_in_new"
                color: Theme.onSurfaceVariant
            }
        }
        ListTile {
            objectName: "aboutSourceCode"
            title: Catalogue.about.sourceRepo
            subtitle: aboutModel.sourceUrl
            onClicked: aboutModel.openSourceRepository()

            Icon {
                name: "open_in_new"
                color: Theme.onSurfaceVariant
            }
        }
        ListTile {
            objectName: "aboutKernelVersion"
            title: Catalogue.about.kernelVersion
            subtitle: aboutModel.kernelVersion !== "" ? aboutModel.kernelVersion
                : Catalogue.about.loading
            onClicked: aboutModel.openCoreRepository()

            Icon {
                name: "open_in_new"
                color: Theme.onSurfaceVariant
            }
        }
        AboutBusyTile {
            objectName: "aboutExportLog"
            title: Catalogue.about.exportLog
            busy: aboutModel.exporting
            iconName: "download"
            onClicked: aboutModel.exportLog()
        }
        AboutBusyTile {
            objectName: "aboutRemoveElevation"
            title: Catalogue.about.removeElevation
            subtitle: aboutModel.elevationIsService ? Catalogue.about.removeElevationWinDesc
                                                   : Catalogue.about.removeElevationMacDesc
            busy: aboutModel.removingElevation
            iconName: "delete_outline"
            onClicked: aboutModel.removeElevation()
        }
    }
}
