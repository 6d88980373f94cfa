import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The version row: the running version and a mark for the state of the manual update check. It
// cannot be tapped while a check runs.
ListTile {
    id: tile

    required property AboutViewModel model
    readonly property int checkState: model.checkState
    readonly property bool checking: checkState === AboutViewModel.CheckState.Checking

    // The mark's name, after the state: tests find it by it.
    function stateName(state: int): string {
        switch (state) {
        case AboutViewModel.CheckState.Checking: return "checking";
        case AboutViewModel.CheckState.UpToDate: return "upToDate";
        case AboutViewModel.CheckState.HasUpdate: return "hasUpdate";
        case AboutViewModel.CheckState.Failed: return "failed";
        default: return "idle";
        }
    }

    objectName: "aboutVersion"
    title: Catalogue.about.version
    subtitle: model.appVersion
    enabled: !checking
    onClicked: model.check()

    Item {
        objectName: "aboutCheckMark_" + tile.stateName(tile.checkState)
        width: 24
        height: 24

        BusyRing {
            anchors.centerIn: parent
            size: 20
            visible: tile.checking
        }
        Icon {
            anchors.centerIn: parent
            visible: !tile.checking
            name: tile.checkState === AboutViewModel.CheckState.UpToDate ? "check_circle"
                : tile.checkState === AboutViewModel.CheckState.HasUpdate ? "system_update"
                : tile.checkState === AboutViewModel.CheckState.Failed ? "error" : "refresh"
            color: tile.checkState === AboutViewModel.CheckState.UpToDate ? Theme.success
                : tile.checkState === AboutViewModel.CheckState.HasUpdate ? Theme.primary
                : tile.checkState === AboutViewModel.CheckState.Failed ? Theme.error : Theme.onSurfaceVariant
        }
    }
}
