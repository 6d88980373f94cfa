import QtQuick
import QtQuick.Controls.Material
import Quorvane.App

// The heading above a group of settings rows.
Label {
    topPadding: 20
    bottomPadding: 4
    leftPadding: 24
    font.pixelSize: Theme.fontBodyMedium
    font.weight: Font.Medium
    color: Theme.primary
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
