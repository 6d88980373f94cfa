#include "refcore/proxy_session.h"

#include "refcore/core_log.h"
#include "refcore/outbound_dialer.h"

#include <QHostAddress>

namespace quorvane::refcore {

namespace {
constexpr qint64 chunkSize = 512 * 1024;
constexpr qint64 highWater = 2 * 1024 * 1024; // stop reading while the other side has this much queued
constexpr qint64 maxHead = 64 * 1024;
// Bounds what Qt buffers per socket, so a stalled side pushes back through TCP.
constexpr qint64 readBufferSize = 1024 * 1024;
constexpr int handshakeTimeoutMs = 30000;
constexpr int dialTimeoutMs = 10000;
constexpr int lingerMs = 30000;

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
    _client->setReadBufferSize(readBufferSize);
    _lingerTimer.setSingleShot(true);
    connect(&_lingerTimer, &QTimer::timeout, this, [this] { finish(); });
    _lingerTimer.start(handshakeTimeoutMs);
    connect(_client, &QTcpSocket::readyRead, this, &ProxySession::onClientData);
    connect(_client, &QTcpSocket::disconnected, this, [this] { onSideClosed(_client); });
    connect(_client, &QTcpSocket::bytesWritten, this, [this] {
        if (_phase == Phase::Relaying)
            pump(_upstream, _client, false);
    });
    if (_client->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &ProxySession::onClientData);
}

ProxySession::~ProxySession() = default;

void ProxySession::terminate()
{
    finish();
}

void ProxySession::onClientData()
{
    if (_phase == Phase::Relaying) {
        pump(_client, _upstream, true);
        return;
    }
    if (_phase == Phase::Done || _phase == Phase::Dialing)
        return; // while dialing, data waits in the socket (bounded by its read buffer)
    _buffer += _client->readAll();
    if (_phase == Phase::Detect && !_buffer.isEmpty()) {
        const bool socks = _buffer[0] == 0x05;
        if (socks && !_acceptSocks)
            return rejectClient({});
        if (!socks && !_acceptHttp)
            return rejectClient({});
        _phase = socks ? Phase::SocksGreeting : Phase::HttpHead;
    }
    if (_phase == Phase::SocksGreeting)
        handleSocksGreeting();
    if (_phase == Phase::SocksRequest)
        handleSocksRequest();
    if (_phase == Phase::HttpHead)
        handleHttpHead();
}

void ProxySession::handleSocksGreeting()
{
    if (_buffer.size() < 2 || _buffer.size() < 2 + static_cast<unsigned char>(_buffer[1]))
        return;
    const int count = static_cast<unsigned char>(_buffer[1]);
    const QByteArray methods = _buffer.mid(2, count);
    _buffer.remove(0, 2 + count);
    if (!methods.contains('\x00'))
        return rejectClient(QByteArray("\x05\xff", 2));
    _client->write(QByteArray("\x05\x00", 2));
    _phase = Phase::SocksRequest;
}

void ProxySession::handleSocksRequest()
{
    if (_buffer.size() < 5)
        return;
    if (_buffer[0] != 0x05)
        return rejectClient({});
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
    const auto *p = reinterpret_cast<const unsigned char *>(_buffer.constData() + length - 2);
    const quint16 port = static_cast<quint16>((p[0] << 8) | p[1]);
    _buffer.remove(0, length);
    _kind = Kind::Socks;
    startDial(host, port);
}

void ProxySession::handleHttpHead()
{
    const qsizetype end = _buffer.indexOf("\r\n\r\n");
    if (end < 0) {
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

void ProxySession::startDial(const QString &host, quint16 port)
{
    _phase = Phase::Dialing;
    _lingerTimer.stop();
    const OutboundConfig &outbound = _host->routeFor(host.toStdString(), port);
    logDebug("outbound/" + outbound.type + "[" + outbound.tag + "]: connecting to " + host.toStdString() + ":"
        + std::to_string(port));
    dialThrough(outbound, host, port, dialTimeoutMs, this,
        [this, host, port, tag = outbound.tag](
            QTcpSocket *upstream, const std::string &error, const QByteArray &early) {
            if (!upstream) {
                logError("outbound/" + tag + ": connection to " + host.toStdString() + ":" + std::to_string(port)
                    + " failed: " + error);
                if (_kind == Kind::Socks)
                    rejectClient(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                else
                    rejectClient("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");
                return;
            }
            _opened = true;
            _host->sessionOpened(host.toStdString(), port, tag);
            onDialed(upstream, early);
        });
}

void ProxySession::onDialed(QTcpSocket *upstream, const QByteArray &early)
{
    _upstream = upstream;
    _upstream->setParent(this);
    _upstream->setReadBufferSize(readBufferSize);
    connect(_upstream, &QTcpSocket::readyRead, this, [this] { pump(_upstream, _client, false); });
    connect(_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(_client, _upstream, true); });
    connect(_upstream, &QTcpSocket::disconnected, this, [this] { onSideClosed(_upstream); });
    _phase = Phase::Relaying;
    if (_kind == Kind::Socks)
        _client->write(socksOk);
    else if (_kind == Kind::HttpConnect)
        _client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    else
        _buffer.prepend(_forward);
    if (!early.isEmpty()) {
        _client->write(early);
        _host->addTraffic(0, early.size());
    }
    if (!_buffer.isEmpty()) {
        _upstream->write(_buffer);
        _host->addTraffic(_buffer.size(), 0);
        _buffer.clear();
    }
    pump(_client, _upstream, true);
    pump(_upstream, _client, false);
    if (_upstream->state() != QAbstractSocket::ConnectedState)
        onSideClosed(_upstream);
    else if (_clientClosed)
        onSideClosed(_client);
}

void ProxySession::pump(QTcpSocket *from, QTcpSocket *to, bool upward, bool drain)
{
    if (!from || !to)
        return;
    std::int64_t moved = 0;
    while (from->bytesAvailable() > 0 && (drain || to->bytesToWrite() < highWater)) {
        const QByteArray chunk = from->read(chunkSize);
        if (chunk.isEmpty())
            break;
        to->write(chunk);
        moved += chunk.size();
    }
    if (moved > 0)
        _host->addTraffic(upward ? moved : 0, upward ? 0 : moved);
}

void ProxySession::onSideClosed(QTcpSocket *side)
{
    if (side == _client)
        _clientClosed = true;
    else
        _upstreamClosed = true;
    if (_phase != Phase::Relaying) {
        if (side == _client)
            finish();
        return;
    }
    // Deliver what the closed side still sent, then close the other side once it is flushed.
    QTcpSocket *other = side == _client ? _upstream : _client;
    pump(side, other, side == _client, true);
    if (other->state() != QAbstractSocket::UnconnectedState)
        other->disconnectFromHost();
    if ((_clientClosed || _client->state() == QAbstractSocket::UnconnectedState)
        && (_upstreamClosed || _upstream->state() == QAbstractSocket::UnconnectedState))
        finish();
    else
        _lingerTimer.start(lingerMs);
}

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

void ProxySession::finish()
{
    if (_phase == Phase::Done && !_client)
        return;
    _phase = Phase::Done;
    _lingerTimer.stop();
    if (_client)
        disconnect(_client, nullptr, this, nullptr);
    if (_upstream)
        disconnect(_upstream, nullptr, this, nullptr);
    QTcpSocket *client = _client;
    _client = nullptr;
    if (client) {
        client->abort();
        _host->sessionClosed(this, _opened);
    }
    if (_upstream)
        _upstream->abort();
    deleteLater();
}

} // namespace quorvane::refcore
