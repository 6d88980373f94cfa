pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The big switch of the chosen capture mode. On: dark green with a green glow, slightly larger,
// showing the running time. Off: the primary container. Disabled (no profile, or the core has not
// run yet): greyed, slightly smaller, and inert. Colours change over 400 ms; the label cross-fades
// over 200 ms when its kind changes.
AbstractButton {
    id: control

    required property HomeViewModel viewModel

    readonly property bool on: viewModel.proxyOn
    readonly property bool lit: on && enabled
    // Disabled: the surface tinted with 12 % of the text colour, opaque so nothing shows through.
    readonly property color fill: !enabled ? Qt.tint(Theme.surface, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g,
                                                                            Theme.onSurface.b, 0.12))
                                  : lit ? Theme.success : Theme.primaryContainer
    readonly property color ink: !enabled ? Theme.disabled : lit ? Theme.onSuccess : Theme.onPrimaryContainer
    // Slightly smaller when disabled, slightly larger when on. The plate is resized rather than
    // scaled: the software scene graph draws a scaled rounded rectangle with seams at its corners.
    property real sizeFactor: !enabled ? 0.95 : on ? 1.04 : 1.0

    objectName: "toggleFab"
    enabled: viewModel.toggleEnabled
    implicitHeight: 56
    implicitWidth: Math.max(120, 20 + 24 + 12 + labels.width + 24)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: viewModel.toggleLabel
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Accessible.onToggleAction: if (control.enabled) control.clicked()
    KeyClick.enabled: true
    onClicked: viewModel.toggle()

    Behavior on sizeFactor { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    background: Rectangle { // qmllint disable deferred-property-id
        id: plate
        objectName: "toggleFabPlate"
        anchors.centerIn: parent
        width: control.width * control.sizeFactor
        height: control.height * control.sizeFactor
        radius: 16 * control.sizeFactor
        color: control.fill
        Behavior on color { ColorAnimation { duration: 400 } }

        // The glow: rounded rings of green fading outwards (no shader effects in the software renderer).
        Repeater {
            model: [{ spread: 3, alpha: 0.30 }, { spread: 7, alpha: 0.16 }, { spread: 12, alpha: 0.07 }]
            Rectangle {
                id: ring
                required property var modelData
                x: -ring.modelData.spread
                y: -ring.modelData.spread + 2
                z: -1
                width: plate.width + 2 * ring.modelData.spread
                height: plate.height + 2 * ring.modelData.spread
                radius: plate.radius + ring.modelData.spread
                color: Theme.running
                opacity: control.lit ? ring.modelData.alpha : 0
                Behavior on opacity { NumberAnimation { duration: 400 } }
            }
        }

        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            control: control
            tint: control.ink
        }
    }

    contentItem: Item { // qmllint disable deferred-property-id
        scale: control.sizeFactor

        // While a switch is under way the plane gives way to a spinner.
        BusyRing {
            objectName: "toggleBusy"
            x: 16
            size: 32
            anchors.verticalCenter: parent.verticalCenter
            visible: control.viewModel.toggleLabelKind === HomeViewModel.ToggleLabelKind.Switching
            colour: control.ink
        }
        AnimatedIconSwitcher {
            id: plane
            objectName: "toggleIcon"
            visible: control.viewModel.toggleLabelKind !== HomeViewModel.ToggleLabelKind.Switching
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            on: control.on
            iconOn: "flight_land"
            iconOff: "flight_takeoff"
            size: 24
            color: control.ink
            Behavior on color { ColorAnimation { duration: 400 } }
        }

        // Two labels: the current one, and the previous one fading out after a change of kind.
        Item {
            id: labels

            property int shownKind

            function sync() {
                if (control.viewModel.toggleLabelKind !== shownKind) {
                    outgoing.text = current.text;
                    shownKind = control.viewModel.toggleLabelKind;
                    crossFade.restart();
                }
                current.text = control.viewModel.toggleLabel;
            }

            x: plane.x + plane.width + 12
            anchors.verticalCenter: parent.verticalCenter
            width: current.implicitWidth
            height: current.implicitHeight

            Label {
                id: current
                objectName: "toggleLabel"
                font.pixelSize: Theme.fontValue
                font.weight: Font.DemiBold
                color: control.ink
                Behavior on color { ColorAnimation { duration: 400 } }
            }
            Label {
                id: outgoing
                opacity: 0
                font: current.font
                color: control.ink
            }
            ParallelAnimation {
                id: crossFade
                NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 200 }
                NumberAnimation { target: outgoing; property: "opacity"; from: 1; to: 0; duration: 200 }
            }
            Component.onCompleted: {
                shownKind = control.viewModel.toggleLabelKind;
                current.text = control.viewModel.toggleLabel;
            }
            Connections {
                target: control.viewModel
                function onToggleChanged() { labels.sync(); }
            }
        }
    }
}
