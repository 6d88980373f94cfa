#pragma once
// The main window: the QML engine with the Material style, the fonts, Qt's own translations and
// the scene-graph renderer, the root window loaded from Quorvane.Shell, and the window steps of the
// entry (prepare and show, start the UI, the window listener) handed to the start-up sequence.

#include <QCoroTask>
#include <QSize>
#include <QString>

class QQmlApplicationEngine;
class QQuickWindow;

namespace quorvane {

namespace engine {
class EngineHost;
}

class AppWindow {
public:
    // The window's size at start (before a stored one is applied), and the least it can be made.
    static constexpr QSize defaultSize {630, 580};
    static constexpr QSize minimumSize {460, 600};

    // Creates the engine and the hidden main window. False when no root window came back.
    static bool create();
    // Tears the engine and the window down (tests; the program ends with its window).
    static void destroy();

    static QQuickWindow *window();
    static QQmlApplicationEngine *engine();

    // The engine host the runner made for the plug-ins; none in tests without a runner.
    static engine::EngineHost *engineHost();
    static void setEngineHost(engine::EngineHost *host);

    // The window steps of the entry, as AppShellSeams.
    static void installShellSeams();

    // Window options of the start-up sequence, in order, then shown unless `hidden`.
    static QCoro::Task<> prepareWindow(bool hidden);
    // The file that keeps the window's size and position across starts.
    static QString windowStatePath();
};

} // namespace quorvane
