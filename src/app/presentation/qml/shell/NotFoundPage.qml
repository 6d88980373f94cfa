import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The main router's error page: the path that matched no route and a way home.
Rectangle {
    id: root

    required property string path

    objectName: "notFoundPage"
    color: Theme.surface

    WindowDragArea {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 48
            color: Theme.error
        }
        TextEdit {
            objectName: "notFoundText"
            // Read-only text: screen readers read it like a label.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            horizontalAlignment: TextEdit.AlignHCenter
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            text: "页面未找到: " + root.path
            color: Theme.onSurface
            font.pixelSize: Theme.fontBodyMedium
        }
        M3Button {
            objectName: "notFoundHome"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Catalogue.nav.home
            onClicked: Router.go("/home")
        }
    }
}
