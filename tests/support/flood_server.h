#pragma once
// A loopback server for what a client does with a body too large to hold.

#include <QByteArray>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quorvane::test {

// Answers one request with a body that does not end (with or without a declared length), written
// from a thread of its own as fast as the connection takes it, and counts the bytes the
// connection accepted: the event loop of the client cannot slow the server down.
class FloodServer {
public:
    explicit FloodServer(std::optional<qint64> declaredLength)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(_listener, 1) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("no listening socket");
        _port = ntohs(address.sin_port);
        _thread = std::thread([this, declaredLength] { serve(declaredLength); });
    }
    ~FloodServer()
    {
        ::shutdown(_listener, SHUT_RDWR); // ends an accept still waiting
        _thread.join();
        ::close(_listener);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/huge").arg(_port)); }
    qint64 bytesSent() const { return _sent; }
    bool done() const { return _done; }

private:
    void serve(std::optional<qint64> declaredLength)
    {
        const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        QByteArray request;
        char in[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(client, in, sizeof in, 0);
            if (got <= 0)
                break;
            request.append(in, got);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n"
            + (declaredLength ? "Content-Length: " + QByteArray::number(*declaredLength) + "\r\n" : QByteArray())
            + "\r\n";
        ::send(client, head.constData(), static_cast<size_t>(head.size()), MSG_NOSIGNAL);
        const QByteArray piece(64 * 1024, 'x');
        for (;;) { // until the client goes away
            const ssize_t written = ::send(client, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL);
            if (written <= 0)
                break;
            _sent += written;
        }
        ::close(client);
        _done = true;
    }

    int _listener = -1;
    quint16 _port = 0;
    std::atomic<qint64> _sent {0};
    std::atomic<bool> _done {false};
    std::thread _thread;
};

} // namespace quorvane::test
