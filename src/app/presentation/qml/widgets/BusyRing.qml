import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A small spinning progress ring.
BusyIndicator {
    property real size: 16
    implicitWidth: size
    implicitHeight: size
    padding: 0
    running: visible
    Material.accent: Theme.primary
}
