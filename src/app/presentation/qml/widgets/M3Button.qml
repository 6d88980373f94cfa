import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A Material 3 button: "filled" (primary), "tonal" (secondary container), "text", or "danger"
// (filled in the error colour). Enter and Space press it like a click.
Button {
    id: control

    property string kind: "filled"
    property string iconName

    readonly property color fillColour: kind === "filled" ? Theme.primary
        : kind === "danger" ? Theme.error
        : kind === "tonal" ? Theme.secondaryContainer : "transparent"
    readonly property color textColour: !enabled ? Theme.disabled
        : kind === "filled" ? Theme.onPrimary
        : kind === "danger" ? Theme.onError
        : kind === "tonal" ? Theme.onSecondaryContainer : Theme.primary

    implicitHeight: 40
    leftPadding: kind === "text" ? 12 : 24
    rightPadding: leftPadding
    font.pixelSize: 14
    font.weight: Font.Medium
    // Material 3 labels keep their case (the style's default is capitals).
    font.capitalization: Font.MixedCase
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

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
            color: control.textColour
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: height / 2
        color: !control.enabled && control.kind !== "text" ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
            : control.fillColour
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.textColour
            opacity: control.down ? 0.12 : control.hovered || control.visualFocus ? 0.08 : 0
        }
    }
}
