import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// The logo and the name, centred; a tap on either counts towards the hidden message, which
// shakes them once.
Item {
    id: root

    required property AboutViewModel model

    implicitHeight: content.implicitHeight + 48

    Connections {
        target: root.model
        function onShake() {
            shaker.start();
        }
    }

    ShakeBuilder {
        id: shaker
        objectName: "aboutShake"
        anchors.centerIn: parent
        width: content.implicitWidth
        height: content.implicitHeight
        duration: 600

        AbstractButton {
            id: content
            objectName: "aboutLogo"
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: "Quorvane"
            Accessible.onPressAction: content.clicked()
            KeyClick.enabled: true
            onClicked: root.model.tapLogo()

            contentItem: Column {
                spacing: 12

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/quorvane/assets/logo.svg"
                    sourceSize.width: 80
                    sourceSize.height: 80
                    width: 80
                    height: 80
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Quorvane"
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.Medium
                    color: Theme.onSurface
                }
            }
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: content.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
        }
    }
}
