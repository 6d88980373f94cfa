/*
 * Moves bytes both ways between two sockets on the Qt event loop. Each way has its own Direction,
 * holding a pipe, bytes read earlier and end flags, and pump() advances it until a call would
 * block. waitFor() then arms the one notifier that can bring that direction further, and its
 * signal calls pump() again. When both directions have ended, or one meets an error, fail() stops
 * the notifiers and calls the finish callback once. The sockets and pipes stay open until the
 * destructor.
 */
#include "refcore/splice_relay.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::refcore {

namespace {
constexpr std::size_t spliceChunk = 1024 * 1024;

// Resets the variable to -1, so a second call on it does nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

SpliceRelay::SpliceRelay(int clientFd, int upstreamFd, QByteArray toUpstream, QByteArray toClient,
    std::int64_t handshakeBytes, Counter counter, Finished finished, QObject *parent)
    : QObject(parent)
    , _client(clientFd)
    , _upstream(upstreamFd)
    , _counter(std::move(counter))
    , _finished(std::move(finished))
{
    for (int fd : {_client, _upstream})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    _up = Direction {_client, _upstream, true, {-1, -1}, 0, std::move(toUpstream), 0, false, false};
    _down = Direction {_upstream, _client, false, {-1, -1}, 0, std::move(toClient), handshakeBytes, false, false};
    _clientRead = std::make_unique<QSocketNotifier>(_client, QSocketNotifier::Read);
    _clientWrite = std::make_unique<QSocketNotifier>(_client, QSocketNotifier::Write);
    _upstreamRead = std::make_unique<QSocketNotifier>(_upstream, QSocketNotifier::Read);
    _upstreamWrite = std::make_unique<QSocketNotifier>(_upstream, QSocketNotifier::Write);
    // A socket with room in its send buffer counts as writable nearly all the time, so these
    // notifiers stay off until a write has blocked. Otherwise they would fire without pause.
    _clientWrite->setEnabled(false);
    _upstreamWrite->setEnabled(false);
    // Two events drive each direction: its source becoming readable and its target becoming
    // writable.
    connect(_clientRead.get(), &QSocketNotifier::activated, this, [this] { pump(_up); });
    connect(_upstreamWrite.get(), &QSocketNotifier::activated, this, [this] { pump(_up); });
    connect(_upstreamRead.get(), &QSocketNotifier::activated, this, [this] { pump(_down); });
    connect(_clientWrite.get(), &QSocketNotifier::activated, this, [this] { pump(_down); });
    // The first run waits for the event loop, so no callback fires inside the constructor. It is
    // needed because pending bytes must go out even if neither socket becomes readable.
    QTimer::singleShot(0, this, [this] {
        pump(_up);
        if (!_closed)
            pump(_down);
    });
}

SpliceRelay::~SpliceRelay()
{
    _closed = true;
    // Notifiers go before the descriptors are closed, so none watches a number the system may
    // already have given to another file.
    _clientRead.reset();
    _clientWrite.reset();
    _upstreamRead.reset();
    _upstreamWrite.reset();
    for (Direction *d : {&_up, &_down}) {
        closeFd(d->pipe[0]);
        closeFd(d->pipe[1]);
    }
    closeFd(_client);
    closeFd(_upstream);
}

// Exactly one end is watched at a time. While the upward direction waits for output, reading from
// the client is off, so a slow upstream holds the client back instead of filling memory.
void SpliceRelay::waitFor(Direction &d, bool forInput)
{
    readNotifier(d.from)->setEnabled(forInput);
    writeNotifier(d.to)->setEnabled(!forInput);
}

// Serves the normal end as well as errors. _closed makes later calls and later pumps return at
// once.
void SpliceRelay::fail()
{
    if (_closed)
        return;
    _closed = true;
    for (auto *n : {_clientRead.get(), _clientWrite.get(), _upstreamRead.get(), _upstreamWrite.get()})
        n->setEnabled(false);
    // The callback is moved to a local because it may delete the relay, and a function object must
    // not be destroyed while it runs.
    Finished finished = std::move(_finished);
    if (finished)
        finished(); // may delete this relay
}

// Works in a fixed order: pending bytes, then the pipe, then new input. Nothing may touch members
// after fail(), which is why each call to it is followed by a return.
void SpliceRelay::pump(Direction &d)
{
    if (_closed || d.done)
        return;
    std::int64_t moved = 0;
    // Must run before every exit that follows a transfer: moved is a local count, and after fail()
    // the counter may be gone.
    auto report = [&] {
        if (moved > 0 && _counter)
            _counter(d.upward ? moved : 0, d.upward ? 0 : moved);
        moved = 0;
    };
    // Bytes read before the relay took over go first, written plainly.
    while (!d.pending.isEmpty()) {
        const ssize_t n = ::send(d.to, d.pending.constData(), static_cast<std::size_t>(d.pending.size()), MSG_NOSIGNAL);
        if (n > 0) {
            d.pending.remove(0, n);
            // With 10 uncounted bytes and a send of 25, 10 are skipped and 15 counted. A send of
            // only 4 counts nothing and leaves 6 to skip.
            const std::int64_t skipped = std::min<std::int64_t>(d.uncounted, n);
            d.uncounted -= skipped;
            moved += n - skipped;
        } else if (n < 0 && errno == EAGAIN) {
            report();
            return waitFor(d, false);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            report();
            return fail();
        }
    }
    if (d.pipe[0] < 0) {
        // Idle connections hold no pipe: make one only once the source has data or has ended.
        char probe = 0;
        // Peeking leaves the byte in the socket for splice(). End of stream and other errors pass
        // through here too, and the splice() below meets them again.
        const ssize_t peeked = ::recv(d.from, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) {
            report();
            return waitFor(d, true);
        }
        if (::pipe2(d.pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            report();
            return fail();
        }
        ::fcntl(d.pipe[0], F_SETPIPE_SZ, static_cast<int>(spliceChunk));
    }
    while (true) {
        // The pipe is emptied before more is read, so EAGAIN from the reading splice() below means
        // the source has no data, not that the pipe is full.
        if (d.inPipe > 0) {
            const ssize_t n = ::splice(d.pipe[0], nullptr, d.to, nullptr, static_cast<std::size_t>(d.inPipe),
                SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                d.inPipe -= n;
                moved += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            report();
            if (n < 0 && errno == EAGAIN)
                return waitFor(d, false);
            return fail();
        }
        // Reached only with an empty pipe, so the target gets every byte before the half-close.
        if (d.eof) {
            report();
            ::shutdown(d.to, SHUT_WR);
            d.done = true;
            readNotifier(d.from)->setEnabled(false);
            writeNotifier(d.to)->setEnabled(false);
            if (_up.done && _down.done)
                fail(); // both ways ended: the connection is over
            return;
        }
        const ssize_t n = ::splice(d.from, nullptr, d.pipe[1], nullptr, spliceChunk, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            d.inPipe += n;
        } else if (n == 0) {
            d.eof = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            report();
            return waitFor(d, true);
        } else {
            report();
            return fail();
        }
    }
}

} // namespace quorvane::refcore
