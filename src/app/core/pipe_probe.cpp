#include "core/service_manager.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QLocalSocket>

namespace quorvane {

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

} // namespace quorvane
