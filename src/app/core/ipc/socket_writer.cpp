#include "core/ipc/socket_writer.h"

#include <QLocalSocket>
#include <QScopedValueRollback>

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

// `bytes` to the descriptor where it takes them, the rest to the socket's buffer.
void write(QLocalSocket &socket, std::string_view bytes)
{
    bytes.remove_prefix(sendDirect(socket, bytes));
    if (bytes.empty())
        return;
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
#ifdef Q_OS_WIN
    socket.flush();
#endif
}

// Pieces handed on in one turn while the kernel takes them whole.
constexpr int piecesPerTurn = 2;
} // namespace

SocketWriter::SocketWriter(std::size_t flushBytes, std::size_t pieceBytes)
    : _flushBytes(flushBytes)
    , _pieceBytes(pieceBytes)
{
    // A zero timer fires after the events of this turn without waking the loop again.
    _turnEnd.setSingleShot(true);
    _turnEnd.setInterval(0);
    QObject::connect(&_turnEnd, &QTimer::timeout, [this] { flush(); });
    _nextPiece.setSingleShot(true);
    _nextPiece.setInterval(0);
    QObject::connect(&_nextPiece, &QTimer::timeout, [this] { pump(); });
}

void SocketWriter::setSocket(QLocalSocket *socket)
{
    // What was queued belongs to the previous connection.
    if (socket != _socket.data()) {
        clear();
        QObject::disconnect(_written);
        if (socket)
            _written = QObject::connect(socket, &QLocalSocket::bytesWritten, &_turnEnd, [this] { pump(); });
    }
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

void SocketWriter::queue(std::string &&bytes)
{
    if (bytes.size() < _flushBytes) {
        queue(std::string_view(bytes));
        return;
    }
    // What was queued before goes first.
    if (!_queued.empty())
        _large.push_back(std::exchange(_queued, std::string()));
    _large.push_back(std::move(bytes));
    flush();
}

void SocketWriter::flush()
{
    _turnEnd.stop();
    if (_queued.empty()) {
        pump();
        return;
    }
    if (!_large.empty()) {
        // Behind the large lines that are still being handed on.
        _large.push_back(std::exchange(_queued, std::string()));
        pump();
        return;
    }
    // Taken out first: a socket signal raised while writing may queue more.
    std::string bytes = std::exchange(_queued, std::move(_spare));
    _queued.clear();
    if (_socket && _socket->state() == QLocalSocket::ConnectedState)
        write(*_socket, bytes);
    // The buffer is kept for the next turn unless one large line made it large.
    bytes.clear();
    if (bytes.capacity() <= 2 * _flushBytes)
        _spare = std::move(bytes);
}

void SocketWriter::pump()
{
    if (_large.empty() || _pumping)
        return; // a write that raised bytesWritten at once: the loop below goes on
    const QScopedValueRollback pumping(_pumping, true);
    if (!_socket || _socket->state() != QLocalSocket::ConnectedState) {
        _large.clear(); // the connection is gone: the calls end with it
        _largeOffset = 0;
        return;
    }
    for (int piece = 0; piece < piecesPerTurn && !_large.empty(); ++piece) {
        // Once the socket holds a piece, its bytesWritten brings the next.
        if (static_cast<std::size_t>(_socket->bytesToWrite()) >= _pieceBytes)
            return;
        const std::string &line = _large.front();
        const std::string_view next = std::string_view(line).substr(_largeOffset, _pieceBytes);
        write(*_socket, next);
        _largeOffset += next.size();
        if (_largeOffset == line.size()) {
            _large.pop_front();
            _largeOffset = 0;
        }
        if (!_socket || _socket->state() != QLocalSocket::ConnectedState)
            return;
    }
    if (!_large.empty() && _socket->bytesToWrite() == 0)
        _nextPiece.start();
}

void SocketWriter::clear()
{
    _turnEnd.stop();
    _nextPiece.stop();
    _queued.clear();
    _large.clear();
    _largeOffset = 0;
}

std::size_t SocketWriter::queuedBytes() const
{
    std::size_t bytes = _queued.size();
    for (const std::string &line : _large)
        bytes += line.size();
    return bytes - _largeOffset;
}

} // namespace quorvane
