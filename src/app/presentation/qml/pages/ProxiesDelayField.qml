import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// A member's delay: a small ring while it is being measured, else the delay ("......" when none is
// known) that starts a new measurement when tapped.
Item {
    id: field

    required property string tag
    required property int delay
    required property color delayColour
    required property bool testing

    // Read once per catalogue change, not again for every member a reused row shows.
    readonly property string speedTestText: Catalogue.texts["proxies.speedTest"] ?? ""

    signal testRequested()

    implicitWidth: Math.max(64, label.implicitWidth + 16)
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
        Accessible.name: field.speedTestText + " " + field.tag
        Accessible.onPressAction: if (delayButton.enabled) delayButton.clicked()
        onClicked: field.testRequested()

        contentItem: Label {
            id: label
            objectName: "delayText"
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: field.delay > 0 ? field.delay + "ms" : "......"
            color: field.delayColour
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        background: Item {}
    }
}
