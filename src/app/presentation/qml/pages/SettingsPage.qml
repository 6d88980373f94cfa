import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/settings": its header bar; the page body comes with the page itself.
ColumnLayout {
    objectName: "settingsPage"
    spacing: 0

    SysAppBar {
        Layout.fillWidth: true
        title: Catalogue.texts["settings.title"] ?? ""
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
