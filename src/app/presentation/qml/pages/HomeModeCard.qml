pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The outbound mode card: one option per mode the core offers, sharing the height, or a waiting
// note while the core has offered none. The options react only while the core runs.
HomeCardShell {
    id: root

    required property HomeViewModel viewModel

    icon: "alt_route"
    title: Catalogue.home.outboundMode

    Label {
        objectName: "modeWaiting"
        anchors.centerIn: parent
        visible: root.viewModel.modes.count === 0
        text: Catalogue.home.waitingCore
        font.pixelSize: Theme.fontSupporting
        color: Theme.disabled
    }

    Column {
        id: options
        anchors.fill: parent
        spacing: 8

        Repeater {
            model: root.viewModel.modes

            HomeOption {
                id: option

                required property string value
                required property string label
                required iconName
                required property bool current

                objectName: "modeOption_" + option.value
                width: options.width
                height: (options.height - options.spacing * (root.viewModel.modes.count - 1))
                        / root.viewModel.modes.count
                enabled: root.viewModel.modesEnabled
                text: option.label
                selected: option.current
                onClicked: root.viewModel.chooseMode(option.value)
            }
        }
    }
}
