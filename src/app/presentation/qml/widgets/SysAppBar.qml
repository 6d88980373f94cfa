import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// The header bar of every page: the title in the middle, the core state icon and the close button
// at the right. The whole bar drags the window.
Rectangle {
    id: root

    property string title

    implicitHeight: 56
    color: Theme.surface

    WindowDragArea {
        objectName: "appBarDragArea"
        anchors.fill: parent
    }

    Label {
        objectName: "appBarTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * (actions.width + 16))
        elide: Text.ElideRight
        text: root.title
        font.pixelSize: Theme.fontTitleLarge
        color: Theme.onSurface
        Accessible.role: Accessible.Heading
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        KernelStateIcon {}
        IconButton {
            objectName: "closeButton"
            iconName: "close"
            tooltip: Catalogue.common.close
            onClicked: Shell.hideWindow()
        }
    }
}
