#pragma once
// Relays an established proxied connection in the kernel: splice() moves bytes from one socket
// through a pipe to the other without copying them through user space, so a transfer runs near
// the speed of a direct one and an idle connection holds almost no memory. End of stream on one
// side is passed on as a half-close (shutdown of writing) on the other.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane::refcore {

class SpliceRelay : public QObject {
public:
    using Counter = std::function<void(std::int64_t up, std::int64_t down)>;
    using Finished = std::function<void()>;

    // Takes ownership of both descriptors. `toUpstream` and `toClient` are bytes that must be
    // delivered first; the first `handshakeBytes` of `toClient` are the proxy's own reply and are
    // not counted as traffic.
    SpliceRelay(int clientFd, int upstreamFd, QByteArray toUpstream, QByteArray toClient, std::int64_t handshakeBytes,
        Counter counter, Finished finished, QObject *parent);
    ~SpliceRelay() override;

private:
    struct Direction {
        int from = -1;
        int to = -1;
        bool upward = false;
        int pipe[2] = {-1, -1};
        std::int64_t inPipe = 0;
        QByteArray pending;
        std::int64_t uncounted = 0;
        bool eof = false;
        bool done = false;
    };

    void pump(Direction &d);
    void waitFor(Direction &d, bool forInput);
    void fail();
    QSocketNotifier *readNotifier(int fd) { return fd == _client ? _clientRead.get() : _upstreamRead.get(); }
    QSocketNotifier *writeNotifier(int fd) { return fd == _client ? _clientWrite.get() : _upstreamWrite.get(); }

    int _client;
    int _upstream;
    Direction _up;
    Direction _down;
    std::unique_ptr<QSocketNotifier> _clientRead, _clientWrite, _upstreamRead, _upstreamWrite;
    Counter _counter;
    Finished _finished;
    bool _closed = false;
};

} // namespace quorvane::refcore
