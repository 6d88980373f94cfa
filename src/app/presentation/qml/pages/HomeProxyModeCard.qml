import QtQuick
import Quorvane.App
import Quorvane.Widgets

// The proxy mode card: whether the toggle drives TUN or the system proxy. Choosing switches nothing
// on or off.
HomeCardShell {
    id: root

    required property HomeViewModel viewModel

    icon: "swap_horiz"
    title: Catalogue.home.proxyMode

    Row {
        id: options
        anchors.fill: parent
        spacing: 8

        HomeOption {
            objectName: "proxyModeTun"
            width: (options.width - options.spacing) / 2
            height: options.height
            stacked: true
            iconSize: 28
            iconName: "vpn_lock"
            text: "TUN"
            selected: root.viewModel.tunChosen
            onClicked: root.viewModel.chooseTun(true)
        }
        HomeOption {
            objectName: "proxyModeSystemProxy"
            width: (options.width - options.spacing) / 2
            height: options.height
            stacked: true
            iconSize: 28
            iconName: "computer"
            text: Catalogue.home.systemProxy
            selected: !root.viewModel.tunChosen
            onClicked: root.viewModel.chooseTun(false)
        }
    }
}
