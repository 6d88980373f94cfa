import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A Material 3 button of one ButtonKind: Filled (primary), Tonal (secondary container), Text, or
// Danger (filled in the error colour). Enter and Space press it like a click. While `busy`, a ring
// takes the label's place and the width stays.
Button {
    id: control

    // A ButtonKind.
    property int kind: ButtonKind.Filled
    property string iconName
    property bool busy: false
    // Names the ring for tests.
    property string spinnerName

    readonly property color fillColour: kind === ButtonKind.Filled ? Theme.primary
        : kind === ButtonKind.Danger ? Theme.error
        : kind === ButtonKind.Tonal ? Theme.secondaryContainer : "transparent"
    readonly property color textColour: !enabled ? Theme.disabled
        : kind === ButtonKind.Filled ? Theme.onPrimary
        : kind === ButtonKind.Danger ? Theme.onError
        : kind === ButtonKind.Tonal ? Theme.onSecondaryContainer : Theme.primary

    implicitHeight: 40
    leftPadding: kind === ButtonKind.Text ? 12 : 24
    rightPadding: leftPadding
    font.pixelSize: Theme.fontLabelLarge
    font.weight: Font.Medium
    // Material 3 labels keep their case (the style's default is capitals).
    font.capitalization: Font.MixedCase
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    KeyClick.enabled: true

    contentItem: Row {
        spacing: 8
        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            size: 18
            color: control.textColour
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            font: control.font
            color: control.busy ? "transparent" : control.textColour
            anchors.verticalCenter: parent.verticalCenter

            BusyRing {
                objectName: control.spinnerName
                anchors.centerIn: parent
                visible: control.busy
                size: 18
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: height / 2
        color: !control.enabled && control.kind !== ButtonKind.Text ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
            : control.fillColour
        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            control: control
            tint: control.textColour
            active: true
        }
    }
}
