#include "core/ipc/socket_writer.h"

#include <QLocalSocket>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/socket.h>
#endif

namespace quorvane {

namespace {
// Sends what the kernel takes at once without blocking; the number of bytes sent (0 when none,
// also on an error, which the socket then meets and reports itself).
std::size_t sendDirect(QLocalSocket &socket, std::string_view bytes)
{
#ifdef Q_OS_WIN
    Q_UNUSED(socket);
    Q_UNUSED(bytes);
    return 0;
#else
    // Only while nothing waits in the socket's buffer: those bytes come first.
    if (socket.bytesToWrite() > 0)
        return 0;
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    if (descriptor < 0)
        return 0;
    ssize_t sent = 0;
    do {
        sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
#endif
}
} // namespace

SocketWriter::SocketWriter(std::size_t flushBytes)
    : _flushBytes(flushBytes)
{
    // A zero timer fires after the events of this turn without waking the loop again.
    _turnEnd.setSingleShot(true);
    _turnEnd.setInterval(0);
    QObject::connect(&_turnEnd, &QTimer::timeout, [this] { flush(); });
}

void SocketWriter::setSocket(QLocalSocket *socket)
{
    // What was queued belongs to the previous connection.
    if (socket != _socket.data())
        clear();
    _socket = socket;
}

void SocketWriter::queue(std::string_view bytes)
{
    _queued.append(bytes);
    if (_queued.size() >= _flushBytes)
        flush();
    else if (!_turnEnd.isActive())
        _turnEnd.start();
}

void SocketWriter::flush()
{
    _turnEnd.stop();
    if (_queued.empty())
        return;
    // Taken out first: a socket signal raised while writing may queue more.
    std::string bytes = std::exchange(_queued, std::move(_spare));
    _queued.clear();
    if (_socket && _socket->state() == QLocalSocket::ConnectedState) {
        std::string_view rest = bytes;
        rest.remove_prefix(sendDirect(*_socket, rest));
        if (!rest.empty()) {
            _socket->write(rest.data(), static_cast<qint64>(rest.size()));
#ifdef Q_OS_WIN
            _socket->flush();
#endif
        }
    }
    // The buffer is kept for the next turn unless one large line made it large.
    bytes.clear();
    if (bytes.capacity() <= 2 * _flushBytes)
        _spare = std::move(bytes);
}

void SocketWriter::clear()
{
    _turnEnd.stop();
    _queued.clear();
}

} // namespace quorvane
