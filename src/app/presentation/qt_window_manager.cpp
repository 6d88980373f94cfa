#include "presentation/qt_window_manager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

namespace quorvane {

namespace {

std::shared_ptr<WindowManager> &managerValue()
{
    static std::shared_ptr<WindowManager> manager;
    return manager;
}

} // namespace

WindowManager *windowManager()
{
    return managerValue().get();
}

void setWindowManager(std::shared_ptr<WindowManager> manager)
{
    managerValue() = std::move(manager);
}

QtWindowManager::QtWindowManager(QQuickWindow *window)
    : _window(window)
    , _windowObject(window)
{ }

void QtWindowManager::show()
{
    if (!_window)
        return;
    _window->show();
    _window->raise();
}

void QtWindowManager::hide()
{
    if (_window)
        _window->hide();
}

void QtWindowManager::close()
{
    if (_window)
        _window->close();
}

void QtWindowManager::destroy()
{
    if (!_window)
        return;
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
    return _window && (_window->windowStates() & Qt::WindowMaximized);
}

void QtWindowManager::maximize()
{
    if (_window)
        _window->showMaximized();
}

void QtWindowManager::restore()
{
    if (_window)
        _window->showNormal();
}

void QtWindowManager::startSystemMove()
{
    if (_window)
        _window->startSystemMove();
}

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

void QtWindowManager::registerListener()
{
    if (_listening || !_window)
        return;
    _listening = true;
    _window->installEventFilter(this);
}

void QtWindowManager::onWindowClose()
{
    hide();
}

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
            event->ignore();
            onWindowClose();
            return true;
        }
        if (event->type() == QEvent::FocusIn)
            onWindowFocus();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvane
