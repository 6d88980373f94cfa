#pragma once
// What the window's frame reads and does: whether start-up has ended (splash or main router) and
// the window actions of the rail's logo and the header bar (drag, maximise or restore, hide).

#include "reactive/effect.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

class ShellViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON
    Q_PROPERTY(bool appReady READ appReady NOTIFY appReadyChanged)
    // False until the start-up sequence starts the UI; the window stays empty before.
    Q_PROPERTY(bool uiStarted READ uiStarted NOTIFY uiStartedChanged)

public:
    static ShellViewModel &instance();
    // Follows the current settings (the window calls it when it is made).
    void rebind();
    void unbind() { _effect.reset(); }
    static ShellViewModel *create(QQmlEngine *, QJSEngine *);

    bool appReady() const { return _appReady; }
    bool uiStarted() const { return _uiStarted; }
    void startUi();

    Q_INVOKABLE void startWindowDrag();
    // An edge or corner of the frameless window was pressed (Qt::Edges as an int).
    Q_INVOKABLE void startWindowResize(int edges);
    Q_INVOKABLE void toggleMaximize();
    // The header's close button: the window hides (or is minimised where no tray could bring it
    // back), the program keeps running.
    Q_INVOKABLE void hideWindow();

signals:
    void appReadyChanged();
    void uiStartedChanged();

private:
    ShellViewModel();
    bool _appReady = false;
    bool _uiStarted = false;
    std::unique_ptr<reactive::Effect> _effect;
};

} // namespace quorvane
