import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/proxies": its header bar; the page body comes with the page itself.
ColumnLayout {
    objectName: "proxiesPage"
    spacing: 0

    SysAppBar {
        Layout.fillWidth: true
        title: Catalogue.texts["proxies.title"] ?? ""
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
