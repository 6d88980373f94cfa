#pragma once
// Writes to a local socket with as few system calls as the traffic allows. Bytes queued during
// one event-loop turn go out together when the turn ends (or at once when they pass a size), and
// while the socket's own buffer is empty they go straight to the descriptor: a write through
// QLocalSocket enables and then disables its write notifier, and with the GLib event dispatcher
// each of those wakes the loop once more. Whatever the kernel does not take at once is handed to
// QLocalSocket, which keeps the order and reports errors as usual.
//
// A large line (many megabytes) is taken over without a copy and handed on a piece at a time,
// the next piece once the socket has written the last: no turn of the event loop copies more
// than a piece.

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <string>
#include <string_view>

class QLocalSocket;

namespace quorvane {

class SocketWriter {
public:
    explicit SocketWriter(std::size_t flushBytes = 64 * 1024, std::size_t pieceBytes = 64 * 1024);
    SocketWriter(const SocketWriter &) = delete;
    SocketWriter &operator=(const SocketWriter &) = delete;

    // The socket written to from now on (null: none); bytes queued for another socket are dropped.
    void setSocket(QLocalSocket *socket);
    // Queues a copy of `bytes`; written when this event-loop turn ends, or now once the queue
    // reaches flushBytes.
    void queue(std::string_view bytes);
    // Queues `bytes`; from flushBytes on they are taken over as they are and written now, a
    // piece at a time.
    void queue(std::string &&bytes);
    // Writes everything queued now (large lines: starts them).
    void flush();
    // Forgets what is queued.
    void clear();
    // What is queued and not yet handed to the socket.
    std::size_t queuedBytes() const;

private:
    // Hands the large lines on while the socket's buffer holds less than a piece.
    void pump();

    QPointer<QLocalSocket> _socket;
    QMetaObject::Connection _written;
    std::string _queued;
    std::string _spare; // the buffer of the previous flush, reused
    std::deque<std::string> _large; // in order after everything written before them
    std::size_t _largeOffset = 0; // bytes of the first one already handed on
    bool _pumping = false;
    std::size_t _flushBytes;
    std::size_t _pieceBytes;
    QTimer _turnEnd;
    QTimer _nextPiece; // the kernel took whole pieces: the rest in a later turn
};

} // namespace quorvane
