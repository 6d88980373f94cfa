import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The version row: the running version and a mark for the state of the manual update check. It
// cannot be tapped while a check runs.
SettingsTile {
    id: tile

    required property AboutViewModel model
    readonly property string checkState: model.checkState

    objectName: "aboutVersion"
    title: Catalogue.about.version
    subtitle: model.appVersion
    enabled: checkState !== "checking"
    onClicked: model.check()

    Item {
        objectName: "aboutCheckMark_" + tile.checkState
        width: 24
        height: 24

        BusyRing {
            anchors.centerIn: parent
            size: 20
            visible: tile.checkState === "checking"
        }
        Icon {
            anchors.centerIn: parent
            visible: tile.checkState !== "checking"
            name: tile.checkState === "upToDate" ? "check_circle"
                : tile.checkState === "hasUpdate" ? "system_update"
                : tile.checkState === "failed" ? "error" : "refresh"
            color: tile.checkState === "upToDate" ? "#2E7D32"
                : tile.checkState === "hasUpdate" ? Theme.primary
                : tile.checkState === "failed" ? Theme.error : Theme.onSurfaceVariant
        }
    }
}
