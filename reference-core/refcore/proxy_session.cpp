/*
 * Serves one accepted client connection: it learns the target from a SOCKS5 or HTTP proxy
 * handshake, or is given it by startTransparent(), dials it through the outbound the host picks,
 * and then relays both ways. _phase drives the work: onClientData() collects bytes in _buffer and
 * runs the handler for the phase, startDial() waits for the upstream, and onDialed() hands both
 * connections to a SpliceRelay. Before the relay starts, a refused client goes through
 * rejectClient(). The endings meet in finish(), which tells the host and schedules the deletion.
 */
#include "refcore/proxy_session.h"

#include "refcore/core_log.h"
#include "refcore/outbound_dialer.h"
#include "refcore/splice_relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <QHostAddress>

namespace quorvane::refcore {

namespace {
constexpr qint64 maxHead = 64 * 1024;
constexpr int handshakeTimeoutMs = 30000;
constexpr int dialTimeoutMs = 10000;

const QByteArray socksOk("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
} // namespace

ProxySession::ProxySession(QTcpSocket *client, SessionHost *host, bool acceptHttp, bool acceptSocks, QObject *parent)
    : QObject(parent)
    , _client(client)
    , _host(host)
    , _acceptHttp(acceptHttp)
    , _acceptSocks(acceptSocks)
{
    _client->setParent(this);
    // Also limits what Qt holds for a client that keeps sending while the upstream is being
    // dialed.
    _client->setReadBufferSize(maxHead);
    _lingerTimer.setSingleShot(true);
    connect(&_lingerTimer, &QTimer::timeout, this, [this] { finish(); });
    // The timer first limits the handshake; rejectClient() later reuses it to wait for the last
    // reply to leave.
    _lingerTimer.start(handshakeTimeoutMs);
    connect(_client, &QTcpSocket::readyRead, this, &ProxySession::onClientData);
    connect(_client, &QTcpSocket::disconnected, this, [this] { onSideClosed(_client); });
    // Bytes that arrived before the connect above give no new signal. The call is queued, so if
    // startTransparent() is called right after construction, the phase is already Dialing and the
    // bytes wait for the upstream.
    if (_client->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &ProxySession::onClientData);
}

ProxySession::~ProxySession() = default;

void ProxySession::terminate()
{
    finish();
}

void ProxySession::startTransparent(const QString &address, quint16 port, const QString &routeHost)
{
    _kind = Kind::Transparent;
    startDial(address, port, routeHost);
}

void ProxySession::onClientData()
{
    if (_phase == Phase::Relaying || _phase == Phase::Done || _phase == Phase::Dialing)
        return; // while dialing, data waits in the socket (bounded by its read buffer)
    _buffer += _client->readAll();
    if (_phase == Phase::Detect && !_buffer.isEmpty()) {
        // A SOCKS5 client opens with its version byte, 5, while an HTTP request starts with the
        // letters of a method, so one byte is enough to tell them apart.
        const bool socks = _buffer[0] == 0x05;
        if (socks && !_acceptSocks)
            return rejectClient({});
        if (!socks && !_acceptHttp)
            return rejectClient({});
        _phase = socks ? Phase::SocksGreeting : Phase::HttpHead;
    }
    // These are separate tests, not a chain: a client may send its greeting and request together,
    // and the first handler then moves the phase on for the second. After a rejection the phase is
    // Done and none of them runs.
    if (_phase == Phase::SocksGreeting)
        handleSocksGreeting();
    if (_phase == Phase::SocksRequest)
        handleSocksRequest();
    if (_phase == Phase::HttpHead)
        handleHttpHead();
}

void ProxySession::handleSocksGreeting()
{
    // The greeting is version, count and that many methods, so 05 02 00 02 is complete at four
    // bytes.
    if (_buffer.size() < 2 || _buffer.size() < 2 + static_cast<unsigned char>(_buffer[1]))
        return;
    const int count = static_cast<unsigned char>(_buffer[1]);
    const QByteArray methods = _buffer.mid(2, count);
    _buffer.remove(0, 2 + count);
    // Only "no authentication" is supported; ff tells the client that none of its methods will do.
    if (!methods.contains('\x00'))
        return rejectClient(QByteArray("\x05\xff", 2));
    _client->write(QByteArray("\x05\x00", 2));
    _phase = Phase::SocksRequest;
}

void ProxySession::handleSocksRequest()
{
    // Five bytes cover the address type and, for a name, its length. Until the whole request is
    // there each branch returns without removing anything, so the next data parses it again from
    // the start.
    if (_buffer.size() < 5)
        return;
    if (_buffer[0] != 0x05)
        return rejectClient({});
    // Reply code 7 means that the command is not supported.
    if (_buffer[1] != 0x01) // only CONNECT
        return rejectClient(QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    const int atyp = static_cast<unsigned char>(_buffer[3]);
    int length = 0;
    QString host;
    if (atyp == 1) {
        length = 10;
        if (_buffer.size() < length)
            return;
        const auto *b = reinterpret_cast<const unsigned char *>(_buffer.constData() + 4);
        host = QHostAddress((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3]).toString();
    } else if (atyp == 3) {
        length = 7 + static_cast<unsigned char>(_buffer[4]);
        if (_buffer.size() < length)
            return;
        host = QString::fromUtf8(_buffer.mid(5, static_cast<unsigned char>(_buffer[4])));
    } else if (atyp == 4) {
        length = 22;
        if (_buffer.size() < length)
            return;
        host = QHostAddress(reinterpret_cast<const quint8 *>(_buffer.constData() + 4)).toString();
    } else {
        return rejectClient(QByteArray("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    }
    // The port is the last two bytes of the request, high byte first: 01 bb is 443.
    const auto *p = reinterpret_cast<const unsigned char *>(_buffer.constData() + length - 2);
    const quint16 port = static_cast<quint16>((p[0] << 8) | p[1]);
    // Whatever the client sent after its request stays in _buffer, and onDialed() passes it
    // upstream.
    _buffer.remove(0, length);
    _kind = Kind::Socks;
    startDial(host, port);
}

void ProxySession::handleHttpHead()
{
    const qsizetype end = _buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // The size is checked only while the end of the head is missing; a large body after a
        // complete head is no reason to refuse.
        if (_buffer.size() > maxHead)
            rejectClient("HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n");
        return;
    }
    const QByteArray head = _buffer.left(end);
    _buffer.remove(0, end + 4);
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.takeFirst().trimmed().split(' ');
    const QByteArray badRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
    if (request.size() != 3 || !request[2].startsWith("HTTP/"))
        return rejectClient(badRequest);
    QByteArray authority;
    QByteArray path;
    quint16 defaultPort = 80;
    if (request[0] == "CONNECT") {
        _kind = Kind::HttpConnect;
        authority = request[1];
        defaultPort = 443;
    } else if (request[1].startsWith("http://")) {
        _kind = Kind::HttpForward;
        const QByteArray rest = request[1].mid(7);
        const qsizetype slash = rest.indexOf('/');
        authority = slash < 0 ? rest : rest.left(slash);
        path = slash < 0 ? QByteArray("/") : rest.mid(slash);
        // User information before the host is dropped, so it reaches neither the dialer nor a Host
        // line made from the authority.
        if (const qsizetype at = authority.lastIndexOf('@'); at >= 0)
            authority = authority.mid(at + 1);
    } else {
        return rejectClient(badRequest);
    }
    QByteArray hostPart = authority;
    quint16 port = defaultPort;
    const qsizetype closeBracket = authority.lastIndexOf(']');
    const qsizetype colon = authority.lastIndexOf(':');
    if (authority.startsWith('[')) {
        if (closeBracket < 0)
            return rejectClient(badRequest);
        hostPart = authority.mid(1, closeBracket - 1);
    } else if (colon >= 0) {
        hostPart = authority.left(colon);
    }
    // Only a colon after the bracket starts a port. In [::1]:8080 the bracket is at 4 and the
    // colon at 5, so the port is 8080; in [::1] the last colon is at 2 and the default stays.
    // Without brackets closeBracket is -1 and a colon anywhere counts.
    if (colon > closeBracket) {
        bool ok = false;
        const uint value = authority.mid(colon + 1).toUInt(&ok);
        if (!ok || value < 1 || value > 65535)
            return rejectClient(badRequest);
        port = static_cast<quint16>(value);
    }
    if (hostPart.isEmpty())
        return rejectClient(badRequest);
    if (_kind == Kind::HttpForward) {
        // One request per upstream connection: the next request may name another host.
        _forward = request[0] + " " + path + " " + request[2] + "\r\n";
        bool hasHost = false;
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            // These headers concern only the connection between the client and this proxy. The
            // session ends the head with a Connection line of its own.
            if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection"
                || name == "keep-alive")
                continue;
            hasHost = hasHost || name == "host";
            _forward += line + "\r\n";
        }
        if (!hasHost)
            _forward += "Host: " + authority + "\r\n";
        _forward += "Connection: close\r\n\r\n";
    }
    startDial(QString::fromUtf8(hostPart), port);
}

void ProxySession::startDial(const QString &host, quint16 port, const QString &routeHost)
{
    _phase = Phase::Dialing;
    _lingerTimer.stop();
    // A transparent client connects to an address, but the name known for it, if there is one,
    // chooses the outbound; the dial still goes to the address.
    const QString routed = routeHost.isEmpty() ? host : routeHost;
    const OutboundConfig &outbound = _host->routeFor(routed.toStdString(), port);
    logDebug("outbound/" + outbound.type + "[" + outbound.tag + "]: connecting to " + host.toStdString() + ":"
        + std::to_string(port));
    // The session is the context, so destroying it cancels the dial and the captured pointer
    // cannot outlive it. The tag is copied so that the callback does not rely on the outbound
    // reference.
    dialThrough(outbound, host, port, dialTimeoutMs, this,
        [this, routed, port, tag = outbound.tag](
            QTcpSocket *upstream, const std::string &error, const QByteArray &early) {
            if (!upstream) {
                logError("outbound/" + tag + ": connection to " + routed.toStdString() + ":" + std::to_string(port)
                    + " failed: " + error);
                // A transparent client speaks no proxy protocol, so an error reply would look like
                // data from its target; the connection is just aborted.
                if (_kind == Kind::Transparent) {
                    _client->abort();
                    finish();
                    return;
                }
                if (_kind == Kind::Socks)
                    rejectClient(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                else
                    rejectClient("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");
                return;
            }
            // Remembered for finish(), so that the host can tell a session it was told about from
            // one that never got this far.
            _opened = true;
            _host->sessionOpened(routed.toStdString(), port, tag);
            onDialed(upstream, early);
        });
}

// Moves both connections from Qt to the relay. The order matters: bytes already read are collected
// first, then the descriptors are duplicated, and only then are Qt's sockets closed.
void ProxySession::onDialed(QTcpSocket *upstream, const QByteArray &early)
{
    // Everything Qt has read so far goes first; from then on the kernel relays (splice).
    QByteArray toClient;
    if (_kind == Kind::Socks)
        toClient = socksOk;
    else if (_kind == Kind::HttpConnect)
        toClient = "HTTP/1.1 200 Connection established\r\n\r\n";
    // Taken before the early bytes are added, so it counts only our own reply: 10 for SOCKS, 0 for
    // transparent and forwarded sessions.
    const std::int64_t handshakeBytes = toClient.size();
    toClient += early;
    // Stream order: the rewritten head if any, then bytes left over from parsing, then what waited
    // in the socket during the dial.
    QByteArray toUpstream = (_kind == Kind::HttpForward ? _forward : QByteArray()) + _buffer + _client->readAll();
    _buffer.clear();
    const int clientFd = ::fcntl(static_cast<int>(_client->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    const int upstreamFd = ::fcntl(static_cast<int>(upstream->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    // Otherwise the abort below would reach onSideClosed() and end the session before the relay
    // starts.
    disconnect(_client, nullptr, this, nullptr);
    // Closing Qt's descriptors leaves the connections open on the duplicates.
    _client->abort();
    _client->deleteLater();
    // finish() must not touch the client socket from here on.
    _client = nullptr;
    upstream->abort();
    upstream->deleteLater();
    // If either duplicate fails, the other is closed here, since no relay exists to take it over.
    if (clientFd < 0 || upstreamFd < 0) {
        if (clientFd >= 0)
            ::close(clientFd);
        if (upstreamFd >= 0)
            ::close(upstreamFd);
        finish();
        return;
    }
    _phase = Phase::Relaying;
    // The relay is a child of the session and is deleted with it, so its callbacks can use this
    // session and its host.
    _relay = new SpliceRelay(
        clientFd, upstreamFd, std::move(toUpstream), std::move(toClient), handshakeBytes,
        [this](std::int64_t up, std::int64_t down) { _host->addTraffic(up, down); }, [this] { finish(); }, this);
}

void ProxySession::onSideClosed(QTcpSocket *side)
{
    if (side == _client && _phase != Phase::Relaying)
        finish();
}

// Sends a last reply, if any, and closes politely: disconnectFromHost() first writes what is
// pending. If the socket is not closed by then, its disconnected signal ends the session, or the
// timer does after 5 seconds when the client does not read.
void ProxySession::rejectClient(const QByteArray &reply)
{
    if (!reply.isEmpty())
        _client->write(reply);
    _phase = Phase::Done;
    _client->disconnectFromHost();
    if (_client->state() == QAbstractSocket::UnconnectedState)
        finish();
    else
        _lingerTimer.start(5000);
}

// Safe to reach more than once, for example from both the disconnected signal and rejectClient();
// only the first call acts, so the host hears of the end once. Deletion is deferred because
// callers are often inside a signal of the socket, the timer or the relay, which the session owns.
void ProxySession::finish()
{
    if (_finished)
        return;
    _finished = true;
    _phase = Phase::Done;
    _lingerTimer.stop();
    // Null once the relay has taken over.
    if (_client) {
        disconnect(_client, nullptr, this, nullptr);
        _client->abort();
    }
    _host->sessionClosed(this, _opened);
    deleteLater();
}

} // namespace quorvane::refcore
