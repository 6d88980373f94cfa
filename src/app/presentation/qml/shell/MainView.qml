import QtQuick
import Quorvane.App

// The main router: the frame with its branches, or the not-found page, and the dialog layer.
Item {
    objectName: "mainView"

    DesktopShell {
        anchors.fill: parent
        visible: Router.notFoundPath === ""
    }

    Loader {
        anchors.fill: parent
        active: Router.notFoundPath !== ""
        sourceComponent: NotFoundPage {
            path: Router.notFoundPath
        }
    }

    DialogLayer {
        anchors.fill: parent
    }
}
