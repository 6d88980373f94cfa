/*
 * Gives QML one process-wide object that mirrors the app-ready setting and passes window actions
 * on to the window manager or the tray code. An effect copies the setting into a plain member, and
 * QML hears of it through the change signal. Window actions do nothing while there is no window
 * manager.
 */
#include "presentation/shell_view_model.h"

#include "services/app_config.h"
#include "services/tray_menu.h"
#include "services/window_manager.h"

#include <QQmlEngine>

namespace quorvane {

ShellViewModel &ShellViewModel::instance()
{
    static ShellViewModel *model = new ShellViewModel; // process-wide, shared with QML
    return *model;
}

ShellViewModel *ShellViewModel::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would own the singleton and delete it along with itself.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

ShellViewModel::ShellViewModel()
{
    rebind();
}

void ShellViewModel::rebind()
{
    // A rebind also takes the UI back to not started, so startUi() has to be called again
    // afterwards.
    _uiStarted = false;
    emit uiStartedChanged();
    _effect = std::make_unique<reactive::Effect>([this] {
        const bool ready = appConfig().appReady.get();
        if (ready == _appReady)
            return;
        _appReady = ready;
        emit appReadyChanged();
    });
}

void ShellViewModel::startUi()
{
    if (_uiStarted)
        return;
    _uiStarted = true;
    emit uiStartedChanged();
}

void ShellViewModel::startWindowDrag()
{
    if (WindowManager *manager = windowManager())
        manager->startSystemMove();
}

void ShellViewModel::startWindowResize(int edges)
{
    if (WindowManager *manager = windowManager())
        manager->startSystemResize(Qt::Edges(edges));
}

void ShellViewModel::toggleMaximize()
{
    if (WindowManager *manager = windowManager())
        manager->toggleMaximize();
}

void ShellViewModel::hideWindow()
{
    closeToTray();
}

} // namespace quorvane
