import QtQuick
import Quorvane.App
import Quorvane.Widgets

// A maintenance row: its icon at the end, or a progress ring while its work runs; it cannot be
// tapped meanwhile.
ListTile {
    id: tile

    property bool busy
    property string iconName

    enabled: !busy

    Item {
        width: 24
        height: 24

        BusyRing {
            objectName: tile.objectName + "Busy"
            anchors.centerIn: parent
            size: 20
            visible: tile.busy
        }
        Icon {
            anchors.centerIn: parent
            visible: !tile.busy
            name: tile.iconName
            color: Theme.onSurfaceVariant
        }
    }
}
