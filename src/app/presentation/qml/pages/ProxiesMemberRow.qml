import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// One member of a group: its tag, what it is (or the member an automatic group uses now), and its
// delay. The selected member is bold and highlighted.
ItemDelegate {
    id: row

    required property string tag
    required property string subtitle
    required property string delayText
    required property int delayLevel
    required property bool testing
    required property bool selected
    required property ProxiesViewModel viewModel
    property string groupTag
    property bool current: false

    function testDelay(): void {
        if (!testing)
            viewModel.testMember(tag);
    }

    objectName: "proxiesMember_" + tag
    implicitHeight: 64
    focusPolicy: Qt.NoFocus
    leftPadding: 24
    rightPadding: 16
    // A list item, not a button: a button's children (the delay test) are hidden from screen readers.
    Accessible.role: Accessible.ListItem
    Accessible.name: tag + ", " + subtitle
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: if (row.enabled) row.clicked()
    onClicked: viewModel.tapMember(groupTag, tag)

    background: Rectangle {
        color: row.selected ? Theme.secondaryContainer : "transparent"
        StateLayer {
            anchors.fill: parent
            control: row
            lit: row.current
        }
    }

    contentItem: RowLayout {
        spacing: 16

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Label {
                objectName: "memberTitle"
                width: parent.width
                elide: Text.ElideRight
                text: row.tag
                font.pixelSize: Theme.fontBodyLarge
                font.weight: row.selected ? Font.Bold : Font.Normal
                color: row.selected ? Theme.primary : Theme.onSurface
            }
            Label {
                objectName: "memberSubtitle"
                width: parent.width
                elide: Text.ElideRight
                text: row.subtitle
                font.pixelSize: Theme.fontSupporting
                color: Theme.onSurfaceVariant
            }
        }

        ProxiesDelayField {
            Layout.alignment: Qt.AlignVCenter
            tag: row.tag
            delayText: row.delayText
            delayColour: row.viewModel.delayColours[row.delayLevel] ?? Theme.disabled
            testing: row.testing
            onTestRequested: row.testDelay()
        }
    }
}
