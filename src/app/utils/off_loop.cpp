#include "utils/off_loop.h"

#include <QMetaObject>
#include <QThreadPool>

namespace quorvane {

namespace {
// Two threads are plenty: large messages are rare and are handed back in arrival order anyway.
QThreadPool &pool()
{
    // Destroyed at exit, after waiting for the jobs still running.
    static QThreadPool instance;
    static const bool configured = [] {
        instance.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return instance;
}
} // namespace

OffLoopRunner::OffLoopRunner(QObject *owner)
    : _link(std::make_shared<Link>())
{
    _link->owner = owner;
}

OffLoopRunner::~OffLoopRunner()
{
    const std::lock_guard lock(_link->mutex);
    _link->owner = nullptr;
}

bool OffLoopRunner::waitForIdle(int timeoutMs)
{
    return pool().waitForDone(timeoutMs);
}

void OffLoopRunner::run(std::function<void()> work, std::function<void()> done)
{
    pool().start([link = _link, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Posted under the lock: once the owner has detached nothing new reaches it, and a
        // completion already posted is discarded with the owner's other pending events.
        const std::lock_guard lock(link->mutex);
        if (link->owner)
            QMetaObject::invokeMethod(link->owner, std::move(done), Qt::QueuedConnection);
    });
}

} // namespace quorvane
