#include "core/service_manager.h"

#ifdef Q_OS_WIN
#include "platform/pipe_connect.h"
#include "utils/async.h"
#endif

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QLocalSocket>

namespace quorvane {

#ifdef Q_OS_WIN
// Windows: our own non-blocking open loop (see platform/pipe_connect.h), so a busy pipe can
// neither block the event loop nor stretch the bound; an opened handle is closed again at once.
QCoro::Task<bool> probeLocalSocket(QString path, std::chrono::milliseconds timeout)
{
    platform::PipeConnector connector(
        [path = path.toStdString()] { return platform::openPipeOnce(path); }, std::chrono::milliseconds(20), timeout);
    for (;;) {
        const platform::PipeConnector::Step step = connector.attempt();
        if (step.kind == platform::PipeConnector::Step::Kind::connected) {
            platform::closePipeHandle(step.handle);
            co_return true;
        }
        if (step.kind == platform::PipeConnector::Step::Kind::failed)
            co_return false;
        co_await delay(step.pause);
    }
}
#else
// Follows the socket's state until it connects, gives up (an absent or refusing pipe ends in the
// unconnected state) or the bound passes. The socket's own retries on a busy pipe stay inside the
// bound, and a connection that opens is closed again at once.
QCoro::Task<bool> probeLocalSocket(QString path, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    const QDeadlineTimer deadline(timeout);
    while (socket.state() != QLocalSocket::ConnectedState && socket.state() != QLocalSocket::UnconnectedState) {
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        if (remaining.count() <= 0)
            break;
        const auto changed = co_await qCoro(&socket, &QLocalSocket::stateChanged, remaining);
        if (!changed)
            break;
    }
    const bool connected = socket.state() == QLocalSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

#endif

} // namespace quorvane
