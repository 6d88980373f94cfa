#include "engine/qt/qt_engine_host.h"

#include <QObject>

#include <memory>

namespace quorvane::engine {

MessengerLink::Poster qtEventLoopPoster()
{
    // Queued calls on this context die with it: deliveries pending when the host goes are dropped.
    auto context = std::make_shared<QObject>();
    return [context](std::function<void()> task) {
        QMetaObject::invokeMethod(context.get(), std::move(task), Qt::QueuedConnection);
    };
}

QtEngineHost::QtEngineHost(NativeWindow viewWindow)
    : EngineHost(qtEventLoopPoster(), viewWindow)
{ }

} // namespace quorvane::engine
