import QtQuick
import Quorvane.App

// Shown while start-up runs: the logo on the system's light or dark background; no input.
Rectangle {
    objectName: "splashPage"
    color: Theme.splashBackground

    Image {
        anchors.centerIn: parent
        source: "qrc:/quorvane/assets/logo.svg"
        sourceSize.width: 96
        sourceSize.height: 96
        width: 96
        height: 96
        Accessible.name: "Quorvane"
    }
}
