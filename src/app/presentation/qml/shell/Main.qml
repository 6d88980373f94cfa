import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// The main window: the splash page until start-up has ended, then the main router. Its size is
// AppWindow's.
ApplicationWindow {
    id: window

    objectName: "mainWindow"
    title: "Quorvane"
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    background: Rectangle {
        color: Shell.appReady ? Theme.surface : Theme.splashBackground
    }

    Loader {
        objectName: "routerLoader"
        anchors.fill: parent
        active: Shell.uiStarted
        // By URL, not as inline components: the main view's types (every page and dialog) are
        // then loaded when start-up has ended, not before the splash's first frame.
        source: Shell.appReady ? Qt.resolvedUrl("MainView.qml") : Qt.resolvedUrl("SplashPage.qml")
    }

    // Above the pages, so the border is the window's wherever a page reaches it.
    WindowResizeAreas {
        anchors.fill: parent
        z: 1
        visible: window.visibility !== Window.Maximized && window.visibility !== Window.FullScreen
    }
}
