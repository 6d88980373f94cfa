#pragma once
// Writes to a local socket with as few system calls as the traffic allows. Bytes queued during
// one event-loop turn go out together when the turn ends (or at once when they pass a size), and
// while the socket's own buffer is empty they go straight to the descriptor: a write through
// QLocalSocket enables and then disables its write notifier, and with the GLib event dispatcher
// each of those wakes the loop once more. Whatever the kernel does not take at once is handed to
// QLocalSocket, which keeps the order and reports errors as usual.

#include <QPointer>
#include <QTimer>

#include <string>
#include <string_view>

class QLocalSocket;

namespace quorvane {

class SocketWriter {
public:
    explicit SocketWriter(std::size_t flushBytes = 64 * 1024);
    SocketWriter(const SocketWriter &) = delete;
    SocketWriter &operator=(const SocketWriter &) = delete;

    // The socket written to from now on (null: none); bytes queued for another socket are dropped.
    void setSocket(QLocalSocket *socket);
    // Queues `bytes`; written when this event-loop turn ends, or now once the queue reaches
    // flushBytes.
    void queue(std::string_view bytes);
    // Writes everything queued now.
    void flush();
    // Forgets what is queued.
    void clear();
    std::size_t queuedBytes() const { return _queued.size(); }

private:
    QPointer<QLocalSocket> _socket;
    std::string _queued;
    std::string _spare; // the buffer of the previous flush, reused
    std::size_t _flushBytes;
    QTimer _turnEnd;
};

} // namespace quorvane
