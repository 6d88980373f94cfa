import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// A member's delay: a small ring while it is being measured, else the delay's text that starts a
// new measurement when tapped.
Item {
    id: field

    required property string tag
    required property string delayText
    required property color delayColour
    required property bool testing

    signal testRequested()

    implicitWidth: Math.max(64, delayButton.implicitContentWidth + 16)
    implicitHeight: 40

    BusyRing {
        objectName: "delayRing"
        anchors.centerIn: parent
        size: 16
        visible: field.testing
    }

    AbstractButton {
        id: delayButton
        objectName: "delayButton_" + field.tag
        anchors.fill: parent
        visible: !field.testing
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: Catalogue.proxies.speedTest + " " + field.tag
        Accessible.onPressAction: if (delayButton.enabled) delayButton.clicked()
        onClicked: field.testRequested()

        contentItem: Label {
            objectName: "delayText"
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: field.delayText
            color: field.delayColour
            font.pixelSize: Theme.fontBodyMedium
            font.weight: Font.Medium
        }
        background: Item {}
    }
}
