/*
 * Steers TCP connections arriving on a TUN descriptor to a local listener by rewriting their
 * addresses, and hands UDP payloads to a callback. One thread runs run(), which reads packets and
 * gives each to handle(). Packets from programs get a port from TunNat::forward(), the listener's
 * replies are turned back by TunNat::reverse(), and both are written to the same descriptor.
 * TunNat keeps two maps, by flow and by port, which must change together under its mutex. stop()
 * wakes the thread through an eventfd and joins it.
 */
#include "refcore/tun_engine.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvane::refcore {

namespace {

constexpr std::uint16_t firstPort = 10000;
// Gives 55536 ports, 10000 to 65535.
constexpr std::size_t portCount = 65536 - firstPort;
constexpr auto idleTimeout = std::chrono::hours(1);
constexpr auto unansweredTimeout = std::chrono::seconds(30);
constexpr auto endedTimeout = std::chrono::seconds(60);
constexpr auto resetTimeout = std::chrono::seconds(10);
constexpr auto expireEvery = std::chrono::seconds(5);

} // namespace

// Needs _mutex held by the caller. The flags only add up and are not cleared, so a new connection
// needs a fresh Entry.
void TunNat::note(Entry &entry, std::uint8_t flags, bool forwardDirection, Clock::time_point now)
{
    entry.lastSeen = now;
    if (flags & tcpflag::rst)
        entry.reset = true;
    if (flags & tcpflag::fin)
        (forwardDirection ? entry.finForward : entry.finReverse) = true;
    if (!forwardDirection)
        entry.answered = true;
}

std::optional<std::uint16_t> TunNat::forward(const FlowKey &flow, std::uint8_t flags, Clock::time_point now)
{
    // Only a SYN without ACK opens a connection; SYN with ACK is the reply to one.
    const bool opening = (flags & tcpflag::syn) && !(flags & tcpflag::ack);
    std::lock_guard lock(_mutex);
    if (auto it = _byFlow.find(flow); it != _byFlow.end()) {
        Entry &entry = _byPort.at(slot(flow.source.address.family, it->second));
        const bool ended = entry.reset || (entry.finForward && entry.finReverse);
        // A repeated SYN on a live connection keeps its port. Only a SYN after a reset, or after
        // FINs from both sides, starts a new translation.
        if (!(opening && ended)) {
            note(entry, flags, true, now);
            return it->second;
        }
        // The program reuses its port for a new connection: the old translation is over.
        _byPort.erase(slot(flow.source.address.family, it->second));
        // Erased second, because the port stored in this element was needed to find the other one.
        _byFlow.erase(it);
    }
    // A packet from the middle of an unknown connection gets no translation, as the listener would
    // not know it either.
    if (!opening)
        return std::nullopt;
    // The search goes on from the last port given out, so a freed port is not reused at once.
    // After offset 55535, which is port 65535, it wraps to 10000. If every port is taken, the
    // caller gets nullopt.
    for (std::size_t tries = 0; tries < portCount; ++tries) {
        const auto port = static_cast<std::uint16_t>(firstPort + _nextPort);
        _nextPort = static_cast<std::uint16_t>((_nextPort + 1) % portCount);
        // try_emplace leaves an existing entry untouched, so a port in use is simply passed over.
        auto [entry, fresh] = _byPort.try_emplace(slot(flow.source.address.family, port));
        if (!fresh)
            continue;
        entry->second.flow = flow;
        note(entry->second, flags, true, now);
        _byFlow.emplace(flow, port);
        return port;
    }
    return std::nullopt;
}

std::optional<FlowKey> TunNat::reverse(
    std::uint8_t family, std::uint16_t port, std::uint8_t flags, Clock::time_point now)
{
    std::lock_guard lock(_mutex);
    auto it = _byPort.find(slot(family, port));
    if (it == _byPort.end())
        return std::nullopt;
    // Any packet from the listener marks the connection as answered, which lifts the short limit
    // for unanswered ones in expire().
    note(it->second, flags, false, now);
    return it->second.flow;
}

std::optional<FlowKey> TunNat::lookup(std::uint8_t family, std::uint16_t port) const
{
    std::lock_guard lock(_mutex);
    auto it = _byPort.find(slot(family, port));
    if (it == _byPort.end())
        return std::nullopt;
    return it->second.flow;
}

// The limit depends on the state: a connection without any answer goes after more than 30 seconds
// of silence, while an answered one that is still open stays for an hour. After a reset it is 10
// seconds, and after both FINs 60.
void TunNat::expire(Clock::time_point now)
{
    std::lock_guard lock(_mutex);
    for (auto it = _byPort.begin(); it != _byPort.end();) {
        const Entry &entry = it->second;
        const auto idle = now - entry.lastSeen;
        const bool over = idle > idleTimeout || (entry.reset && idle > resetTimeout)
            || (entry.finForward && entry.finReverse && idle > endedTimeout)
            || (!entry.answered && idle > unansweredTimeout);
        if (over) {
            // The flow has to be erased first, since entry refers into the element that the next
            // line destroys.
            _byFlow.erase(entry.flow);
            it = _byPort.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t TunNat::size() const
{
    std::lock_guard lock(_mutex);
    return _byPort.size();
}

TunEngine::TunEngine(int fd, std::optional<TunFamilyEndpoints> v4, std::optional<TunFamilyEndpoints> v6, UdpHandler udp)
    : _fd(fd)
    , _v4(std::move(v4))
    , _v6(std::move(v6))
    , _udp(std::move(udp))
{ }

TunEngine::~TunEngine()
{
    stop();
}

bool TunEngine::start(std::string &error)
{
    // Created before the thread, which reads _wakeFd as soon as it runs.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    _thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "tun-engine");
        run();
    });
    return true;
}

// May be called repeatedly and without a successful start(). It must not be called from the UDP
// handler, which runs on the engine thread, because a thread cannot join itself.
void TunEngine::stop()
{
    if (_thread.joinable()) {
        const std::uint64_t one = 1;
        // run() does not read the eventfd, so it stays readable and the request is seen even if it
        // arrives between two polls.
        [[maybe_unused]] const auto written = ::write(_wakeFd, &one, sizeof(one));
        // The thread polls _wakeFd, so it has to end before that descriptor is closed.
        _thread.join();
    }
    if (_wakeFd >= 0)
        ::close(_wakeFd);
    _wakeFd = -1;
}

// A TUN device takes one packet per write, so a short write is a failure and the rest is not sent
// on its own.
bool TunEngine::send(const std::uint8_t *data, std::size_t size)
{
    while (true) {
        const ssize_t written = ::write(_fd, data, size);
        if (written >= 0)
            return static_cast<std::size_t>(written) == size;
        if (errno != EINTR)
            return false;
    }
}

void TunEngine::run()
{
    // Large enough for the longest IPv4 packet, 65535 bytes.
    std::vector<std::uint8_t> buffer(65536);
    auto lastExpiry = TunNat::Clock::now();
    pollfd fds[2] = {{_fd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
    while (true) {
        // The timeout of one second lets expiry run when no packets arrive.
        const int ready = ::poll(fds, 2, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        const auto now = TunNat::Clock::now();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
        if (fds[0].revents & POLLIN) {
            // Drain what is queued, bounded so the stop request is seen during a flood.
            for (int i = 0; i < 256; ++i) {
                const ssize_t size = ::read(_fd, buffer.data(), buffer.size());
                // Ends the drain when the queue is empty. This needs a non-blocking descriptor; on
                // a blocking one read() would wait here and hold up a stop request.
                if (size <= 0)
                    break;
                handle(buffer.data(), static_cast<std::size_t>(size), now);
            }
        }
        if (now - lastExpiry > expireEvery) {
            _nat.expire(now);
            lastExpiry = now;
        }
    }
}

void TunEngine::handle(std::uint8_t *data, std::size_t size, TunNat::Clock::time_point now)
{
    const auto packet = parsePacket(data, size);
    if (!packet)
        return;
    const std::optional<TunFamilyEndpoints> &ends = packet->version == 4 ? _v4 : _v6;
    if (!ends)
        return;
    const FlowKey &flow = packet->flow;
    if (packet->protocol == ipproto::udp) {
        // The payload is copied because the next read overwrites the buffer.
        if (_udp)
            _udp(flow,
                std::vector<std::uint8_t>(
                    data + packet->payloadOffset, data + packet->payloadOffset + packet->payloadLength));
        return;
    }
    if (flow.source.address == ends->local && flow.source.port == ends->listenPort
        && flow.destination.address == ends->peer) {
        // The listener's side of a translated connection: back to the program.
        const auto original = _nat.reverse(packet->version, flow.destination.port, packet->tcpFlags, now);
        if (!original) {
            ++_unmatched;
            return;
        }
        // Undoes the rewrite below: the program sees the reply come from the server it dialled,
        // not from the listener.
        rewriteFlow(data, *packet, original->destination, original->source);
    } else {
        const auto port = _nat.forward(flow, packet->tcpFlags, now);
        if (!port) {
            ++_unmatched;
            return;
        }
        // A program's packet from port 40000 to a server's port 443 might get port 10000. It then
        // goes from peer:10000 to local:listenPort, and the reply to peer:10000 leads back to the
        // original flow.
        rewriteFlow(data, *packet, IpEndpoint {ends->peer, *port}, IpEndpoint {ends->local, ends->listenPort});
    }
    send(data, packet->length);
}

} // namespace quorvane::refcore
