import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The page at "/home": its header bar; the page body comes with the page itself.
ColumnLayout {
    objectName: "homePage"
    spacing: 0

    SysAppBar {
        Layout.fillWidth: true
        title: "Quorvane"
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
