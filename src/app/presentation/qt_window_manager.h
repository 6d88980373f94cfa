#pragma once
// The window manager over the main QQuickWindow. It also plays the window listener: a close
// request hides the window, and focus coming back to the window takes the keyboard focus away
// from the element that held it.

#include "services/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

namespace quorvane {

class QtWindowManager : public QObject, public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QQuickWindow *window);
    ~QtWindowManager() override;

    void show() override;
    void hide() override;
    void close() override;
    void destroy() override;
    void focus() override;
    bool isVisible() const override;
    bool isMaximized() const override;
    void maximize() override;
    void restore() override;
    void minimize() override;
    void startSystemMove() override;
    void startSystemResize(Qt::Edges edges) override;
    void centerOnCursorScreen() override;
    void setSize(QSize size) override;
    void setMinimumSize(QSize size) override;

    // Places the window where `path` says it was last (on a screen that still exists), then keeps
    // its size and position there: saved shortly after each change and when the window goes.
    void keepGeometry(const QString &path);

    // Starts reacting to close requests and focus changes.
    void registerListener();

    // What the listener does on a close request and when the window gains focus.
    void onWindowClose();
    void onWindowFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void saveGeometry();

    QPointer<QQuickWindow> _window;
    QString _geometryPath;
    QTimer _geometrySave;
    // The same window as a plain object: compared with in the event filter, which also sees the
    // window's last events while it is being destroyed and no longer a QQuickWindow.
    QObject *_windowObject = nullptr;
    bool _listening = false;
};

} // namespace quorvane
