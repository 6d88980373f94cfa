#pragma once
// The core state icon of every header bar: which icon and tooltip the core's state gives, and the
// reconnect or restart confirmation a tap opens.

#include "reactive/effect.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

class CoreStatusViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CoreStatus)
    QML_SINGLETON
    Q_PROPERTY(Indicator indicator READ indicator NOTIFY changed)
    Q_PROPERTY(bool disconnected READ disconnected NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)

public:
    // What the icon shows: a spinning ring, a grey dot, an error icon or a green dot.
    enum class Indicator { Busy, Idle, Error, Running };
    Q_ENUM(Indicator)

    static CoreStatusViewModel &instance();
    // Follows the current core controller and settings (the window calls it when it is made).
    void rebind();
    void unbind() { _effect.reset(); }
    static CoreStatusViewModel *create(QQmlEngine *, QJSEngine *);

    Indicator indicator() const { return _indicator; }
    bool disconnected() const { return _disconnected; }
    QString tooltip() const { return _tooltip; }

    // The icon's tap: the confirmation in the form the state has now, then the reconnect.
    Q_INVOKABLE void tap();
    QCoro::Task<> _confirmReconnect();
    // Clears the start-up error and restarts the core; a failure becomes the start-up error again.
    QCoro::Task<> _doReconnect();

signals:
    void changed();

private:
    CoreStatusViewModel();
    Indicator _indicator = Indicator::Busy;
    bool _disconnected = false;
    QString _tooltip;
    std::unique_ptr<reactive::Effect> _effect;
};

} // namespace quorvane
