/*
 * Carries out window commands on one Qt Quick window and remembers its place between runs.
 * Commands do nothing once the window is gone. After `keepGeometry`, moves and resizes restart a
 * short timer whose end writes the geometry, and destruction writes a save still pending. After
 * `registerListener`, an event filter turns close requests into `closeToTray` and clears item
 * focus when the window gains focus.
 */
#include "presentation/qt_window_manager.h"

#include "presentation/window_geometry.h"
#include "services/tray_menu.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

namespace quorvane {

QtWindowManager::QtWindowManager(QQuickWindow *window)
    : _window(window)
    , _windowObject(window)
{
    // Moves and resizes come in bursts: the file is written once the window has come to rest.
    _geometrySave.setSingleShot(true);
    // Each further change restarts the 400 ms, so a drag leads to one write after its last step.
    _geometrySave.setInterval(400);
    connect(&_geometrySave, &QTimer::timeout, this, &QtWindowManager::saveGeometry);
}

// An active timer means a change not yet written, which would be lost with the timer.
QtWindowManager::~QtWindowManager()
{
    if (_geometrySave.isActive())
        saveGeometry();
}

// Places the window from the stored geometry, if there is any, then starts watching it. The
// minimum size is read here, so it must be set beforehand to count.
void QtWindowManager::keepGeometry(const QString &path)
{
    if (!_window)
        return;
    if (const std::optional<QRect> stored = loadWindowGeometry(path)) {
        QList<QRect> areas;
        // The screen under the cursor goes first in the list and appears again among all screens;
        // screenAt gives null when the cursor is on none.
        if (QScreen *cursorScreen = QGuiApplication::screenAt(QCursor::pos()))
            areas.append(cursorScreen->availableGeometry());
        for (QScreen *screen : QGuiApplication::screens())
            areas.append(screen->availableGeometry());
        _window->setGeometry(placeOnScreens(*stored, areas, _window->minimumSize()));
    }
    // A path already set means the signals are connected; a later call with another path only
    // changes where saves go, without doubling the connections.
    if (_geometryPath.isEmpty()) {
        const auto changed = [this] {
            // A maximised or minimised window keeps the place it had before.
            if (_window && _window->isVisible() && _window->windowStates() == Qt::WindowNoState)
                _geometrySave.start();
        };
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            connect(_window, signal, this, changed);
    }
    _geometryPath = path;
}

// Stopping the timer first keeps a direct call from being followed by a second write of the same
// change.
void QtWindowManager::saveGeometry()
{
    _geometrySave.stop();
    if (_window && !_geometryPath.isEmpty())
        saveWindowGeometry(_geometryPath, _window->geometry());
}

void QtWindowManager::show()
{
    if (!_window)
        return;
    _window->show();
    _window->raise();
    // Shown, the window also takes the input focus, as window managers give it on mapping: without
    // it the first press in the window only activated it and never reached the control under it.
    _window->requestActivate();
}

void QtWindowManager::hide()
{
    if (_window)
        _window->hide();
}

// With the listener registered this does not end the window: the close event is caught by
// `eventFilter` and becomes `closeToTray`. `destroy` is the way to really remove it.
void QtWindowManager::close()
{
    if (_window)
        _window->close();
}

// The pending geometry is saved while the window can still be asked for it. deleteLater leaves the
// deletion to the event loop, so this may be called from one of the window's own handlers.
void QtWindowManager::destroy()
{
    if (!_window)
        return;
    if (_geometrySave.isActive())
        saveGeometry();
    // A window being destroyed still sends events: none may reach the filter of a half-gone window.
    _window->removeEventFilter(this);
    _listening = false;
    _window->deleteLater();
}

void QtWindowManager::focus()
{
    if (!_window)
        return;
    _window->raise();
    _window->requestActivate();
}

bool QtWindowManager::isVisible() const
{
    return _window && _window->isVisible();
}

bool QtWindowManager::isMaximized() const
{
    // The states are flags that can be combined, so the bit is tested rather than the whole value.
    return _window && (_window->windowStates() & Qt::WindowMaximized);
}

void QtWindowManager::maximize()
{
    if (_window)
        _window->showMaximized();
}

void QtWindowManager::restore()
{
    // showNormal also shows a hidden window, besides leaving the maximised or minimised state.
    if (_window)
        _window->showNormal();
}

void QtWindowManager::minimize()
{
    if (_window)
        _window->showMinimized();
}

void QtWindowManager::startSystemMove()
{
    if (_window)
        _window->startSystemMove();
}

void QtWindowManager::startSystemResize(Qt::Edges edges)
{
    if (_window)
        _window->startSystemResize(edges);
}

// Centres within the available area, which leaves out panels and docks. An area of 1920 by 1040 at
// 0, 0 puts an 800 by 600 window at 560, 220.
void QtWindowManager::centerOnCursorScreen()
{
    if (!_window)
        return;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), _window->size());
    frame.moveCenter(area.center());
    _window->setPosition(frame.topLeft());
}

void QtWindowManager::setSize(QSize size)
{
    if (_window)
        _window->resize(size);
}

void QtWindowManager::setMinimumSize(QSize size)
{
    if (_window)
        _window->setMinimumSize(size);
}

// The flag makes repeated calls harmless; `destroy` resets it along with removing the filter.
void QtWindowManager::registerListener()
{
    if (_listening || !_window)
        return;
    _listening = true;
    _window->installEventFilter(this);
}

void QtWindowManager::onWindowClose()
{
    closeToTray();
}

// Takes the focus from the control that had it, so coming back to the window does not resume
// typing there. The content item is the root and is left alone.
void QtWindowManager::onWindowFocus()
{
    if (!_window)
        return;
    if (QQuickItem *item = _window->activeFocusItem(); item && item != _window->contentItem())
        item->setFocus(false);
}

bool QtWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _windowObject && _window) {
        if (event->type() == QEvent::Close) {
            // Ignoring the event reports the close as refused, and returning true keeps the window
            // from handling it itself; both are needed for the window to outlive the request.
            event->ignore();
            onWindowClose();
            return true;
        }
        // Focus events are not consumed: they go on to the base class, and the window still
        // handles them.
        if (event->type() == QEvent::FocusIn)
            onWindowFocus();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvane
