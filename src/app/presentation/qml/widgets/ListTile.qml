import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.App

// One row of a list of tiles (the settings and about pages): the title, a one-line subtitle (cut
// with an ellipsis) and what the row carries at its end (a switch, an icon, a progress ring).
// Enter and Space activate it.
ItemDelegate {
    id: tile

    property string title
    property string subtitle
    // The subtitle wraps instead of being cut.
    property bool wrapSubtitle: false
    default property alias trailing: trailingRow.data

    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    leftPadding: 24
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (tile.enabled) tile.clicked()
    KeyClick.enabled: true

    background: StateLayer {
        control: tile
    }

    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: tile.title
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodyLarge
                color: tile.enabled ? Theme.onSurface : Theme.disabled
            }
            Label {
                objectName: tile.objectName === "" ? "" : tile.objectName + "Subtitle"
                Layout.fillWidth: true
                visible: text !== ""
                text: tile.subtitle
                elide: tile.wrapSubtitle ? Text.ElideNone : Text.ElideRight
                maximumLineCount: tile.wrapSubtitle ? 3 : 1
                wrapMode: tile.wrapSubtitle ? Text.Wrap : Text.NoWrap
                font.pixelSize: Theme.fontBodyMedium
                color: tile.enabled ? Theme.onSurfaceVariant : Theme.disabled
            }
        }
        Row {
            id: trailingRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
        }
    }
}
