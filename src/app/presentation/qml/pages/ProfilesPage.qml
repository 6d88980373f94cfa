import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/profiles": its header bar; the page body comes with the page itself.
ColumnLayout {
    objectName: "profilesPage"
    spacing: 0

    SysAppBar {
        Layout.fillWidth: true
        title: Catalogue.texts["profiles.title"] ?? ""
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
