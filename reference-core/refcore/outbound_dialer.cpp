/*
 * Opens a TCP connection to a target directly or through a SOCKS5 or HTTP proxy, and hands the
 * connected socket to a callback. dialThrough() creates a DialJob that owns itself: the
 * constructor starts the connection, onConnected() sends the first handshake bytes, and
 * onReadyRead() steps through the replies by _step. Success, error and timeout all end in
 * finish(), which calls the callback once and schedules the job's deletion. The process-wide mark
 * is read for each new connection, so a change does not affect sockets already open.
 */
#include "refcore/outbound_dialer.h"

#include "refcore/core_log.h"

#include <QHostAddress>
#include <QNetworkProxy>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace quorvane::refcore {

namespace {
// An IPv6 address needs brackets to keep its colons apart from the port: 2001:db8::1 and 443 give
// [2001:db8::1]:443.
QByteArray hostPort(const QString &host, quint16 port)
{
    const bool v6 = host.contains(u':');
    return (v6 ? "[" + host.toUtf8() + "]" : host.toUtf8()) + ":" + QByteArray::number(port);
}
// Atomic, so that setting the mark on one thread while another dials is no data race.
std::atomic<std::uint32_t> currentMark {0};
} // namespace

void setOutboundMark(std::uint32_t mark)
{
    currentMark = mark;
}

std::uint32_t outboundMark()
{
    return currentMark;
}

bool markOutboundSocket(int fd)
{
    const std::uint32_t mark = currentMark;
    if (mark == 0)
        return true;
    return ::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof(mark)) == 0;
}

void dialThrough(
    const OutboundConfig &outbound, const QString &host, quint16 port, int timeoutMs, QObject *context, DialDone done)
{
    // The pointer is not kept: the job deletes itself after finish(), or dies with its context.
    new DialJob(outbound, host, port, timeoutMs, context, std::move(done));
}

DialJob::DialJob(
    const OutboundConfig &outbound, const QString &host, quint16 port, int timeoutMs, QObject *parent, DialDone done)
    : QObject(parent)
    , _type(outbound.type)
    , _tag(outbound.tag)
    , _username(outbound.username)
    , _password(outbound.password)
    , _host(host)
    , _port(port)
    , _done(std::move(done))
    , _socket(new QTcpSocket(this))
{
    // The core is the proxy: its own connections never ask for one (with the desktop pointed at
    // this core that would be a loop, and asking the system costs a thread round trip each time).
    _socket->setProxy(QNetworkProxy::NoProxy);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { finish("connection timed out"); });
    // One deadline covers the name lookup, the connection and the whole proxy handshake; it is not
    // restarted between steps.
    _timer.start(timeoutMs);

    if (_type == "block") {
        // Failures known at once are still reported from the event loop, so the callback never
        // runs before dialThrough() has returned. With this job as the timer's context, destroying
        // it drops the call.
        QTimer::singleShot(0, this, [this] { finish("blocked by outbound " + _tag); });
        return;
    }
    if (_type != "direct" && _type != "socks" && _type != "http") {
        QTimer::singleShot(0, this,
            [this] { finish("outbound " + _tag + ": protocol \"" + _type + "\" is not supported by this core"); });
        return;
    }
    connect(_socket, &QTcpSocket::connected, this, &DialJob::onConnected);
    connect(_socket, &QTcpSocket::readyRead, this, &DialJob::onReadyRead);
    connect(_socket, &QTcpSocket::errorOccurred, this,
        [this](QAbstractSocket::SocketError) { finish(_socket->errorString().toStdString()); });
    constexpr auto mode = QIODevice::ReadWrite;
    // For a proxy only the proxy's address is connected to; the real target travels inside the
    // handshake.
    const QString target = _type == "direct" ? _host : QString::fromStdString(outbound.server);
    const quint16 targetPort = _type == "direct" ? _port : static_cast<quint16>(outbound.serverPort);
    if (outboundMark() != 0) {
        // The mark must be on the socket before it connects: bind first (Qt then connects the
        // bound socket), in the family of the target when it is an address.
        const QHostAddress literal(target);
        const QHostAddress any = literal.protocol() == QAbstractSocket::IPv4Protocol
            ? QHostAddress(QHostAddress::AnyIPv4)
            : literal.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                                  : QHostAddress(QHostAddress::Any);
        // The descriptor exists only once bind() has created the socket, so the order of these two
        // calls matters.
        if (!_socket->bind(any, 0) || !markOutboundSocket(static_cast<int>(_socket->socketDescriptor()))) {
            const std::string why = std::strerror(errno);
            QTimer::singleShot(0, this, [this, why] { finish("cannot mark the outgoing socket: " + why); });
            return;
        }
    }
    _socket->connectToHost(target, targetPort, mode);
}

void DialJob::onConnected()
{
    if (_type == "direct") {
        finish({});
    } else if (_type == "socks") {
        _step = Step::SocksMethod;
        const bool auth = !_username.empty() || !_password.empty();
        // Version 5, then the number of methods offered and the methods: 0 (none) and 2
        // (username/password), or just 0 when there are no credentials.
        _socket->write(auth ? QByteArray("\x05\x02\x00\x02", 4) : QByteArray("\x05\x01\x00", 3));
    } else {
        _step = Step::HttpStatus;
        QByteArray request
            = "CONNECT " + hostPort(_host, _port) + " HTTP/1.1\r\nHost: " + hostPort(_host, _port) + "\r\n";
        if (!_username.empty() || !_password.empty())
            request += "Proxy-Authorization: Basic " + QByteArray::fromStdString(_username + ":" + _password).toBase64()
                + "\r\n";
        _socket->write(request + "\r\n");
    }
}

void DialJob::sendSocksRequest()
{
    QByteArray request("\x05\x01\x00", 3);
    QHostAddress address;
    if (address.setAddress(_host) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        request += '\x01';
        const quint32 v4 = address.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            request += static_cast<char>((v4 >> shift) & 0xff);
    } else if (address.setAddress(_host) && address.protocol() == QAbstractSocket::IPv6Protocol) {
        request += '\x04';
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        request += QByteArray(reinterpret_cast<const char *>(v6.c), 16);
    } else {
        const QByteArray name = _host.toUtf8();
        // The length of the name is sent in a single byte.
        if (name.size() > 255) {
            finish("host name too long for SOCKS5");
            return;
        }
        request += '\x03';
        request += static_cast<char>(name.size());
        request += name;
    }
    request += static_cast<char>(_port >> 8);
    request += static_cast<char>(_port & 0xff);
    _step = Step::SocksReply;
    _socket->write(request);
}

void DialJob::onReadyRead()
{
    // The handshake is parsed from our own buffer (the socket is unbuffered); what follows the
    // handshake is handed to the caller with the socket.
    _in += _socket->readAll();
    // One read may hold several replies, or part of one. Each case returns while its reply is
    // incomplete, leaving _in as it is for the next readyRead, and otherwise removes exactly what
    // it used.
    while (!_finished) {
        switch (_step) {
        case Step::Connecting: return;
        case Step::SocksMethod: {
            if (_in.size() < 2)
                return;
            const QByteArray reply = _in.left(2);
            _in.remove(0, 2);
            if (reply[0] != 0x05)
                return finish("upstream is not a SOCKS5 server");
            if (reply[1] == 0x00) {
                sendSocksRequest();
            } else if (reply[1] == 0x02 && (!_username.empty() || !_password.empty())) {
                if (_username.size() > 255 || _password.size() > 255)
                    return finish("SOCKS5 username or password too long");
                // The login message has its own version, 1, and a one-byte length before each of
                // the two strings, hence the limit of 255.
                QByteArray auth("\x01", 1);
                auth += static_cast<char>(_username.size());
                auth += QByteArray::fromStdString(_username);
                auth += static_cast<char>(_password.size());
                auth += QByteArray::fromStdString(_password);
                _step = Step::SocksAuth;
                _socket->write(auth);
            } else {
                return finish("SOCKS5 server accepts none of our authentication methods");
            }
            break;
        }
        case Step::SocksAuth: {
            if (_in.size() < 2)
                return;
            const char status = _in[1];
            _in.remove(0, 2);
            if (status != 0x00)
                return finish("SOCKS5 authentication failed");
            sendSocksRequest();
            break;
        }
        case Step::SocksReply: {
            // Five bytes reach as far as the length of a name, which is needed to know the size of
            // the reply.
            if (_in.size() < 5)
                return;
            if (_in[1] != 0x00)
                return finish("SOCKS5 connect failed with code " + std::to_string(static_cast<unsigned char>(_in[1])));
            const int atyp = static_cast<unsigned char>(_in[3]);
            // Four header bytes, the address and two port bytes: 4 + 4 + 2 = 10 for IPv4 and 4 +
            // 16 + 2 = 22 for IPv6. A name has a length byte of its own, so one of 11 characters
            // gives 7 + 11 = 18.
            const qsizetype length = atyp == 1 ? 10
                : atyp == 4                    ? 22
                : atyp == 3                    ? 7 + static_cast<unsigned char>(_in[4])
                                               : -1;
            if (length < 0)
                return finish("SOCKS5 reply with a bad address type");
            if (_in.size() < length)
                return;
            // The address in the reply is not used, but it must be removed whole: what is left in
            // _in is passed on as data of the target.
            _in.remove(0, length);
            return finish({});
        }
        case Step::HttpStatus:
        // The head is read line by line: the first line must carry status 200, and later ones are
        // skipped up to the empty line that ends the head.
        case Step::HttpHeaders: {
            const qsizetype newline = _in.indexOf('\n');
            if (newline < 0) {
                // The limit applies to a line without its end, so a proxy that never sends a
                // newline cannot grow _in without bound.
                if (_in.size() > 16384)
                    return finish("HTTP proxy answered with an oversized head");
                return;
            }
            const QByteArray line = _in.left(newline).trimmed();
            _in.remove(0, newline + 1);
            if (_step == Step::HttpStatus) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() < 2 || !parts[0].startsWith("HTTP/"))
                    return finish("HTTP proxy sent a malformed status line");
                if (parts[1] != "200")
                    return finish("HTTP proxy refused CONNECT with status " + parts[1].toStdString());
                _step = Step::HttpHeaders;
            } else if (line.isEmpty()) {
                // Bytes after the empty line already belong to the tunnel and stay in _in.
                return finish({});
            }
            break;
        }
        }
    }
}

// Ends the job, with an empty error meaning success. Only the first call counts, so a timeout and
// a socket error cannot both report. The callback must not delete the context on the spot, because
// the job is still used after the call; deleteLater() on the context is fine.
void DialJob::finish(const std::string &error)
{
    if (_finished)
        return;
    _finished = true;
    _timer.stop();
    // Done before abort(), whose signals would otherwise come back into this job, and before a
    // successful socket goes to its new owner.
    disconnect(_socket, nullptr, this, nullptr);
    DialDone done = std::move(_done);
    if (error.empty()) {
        // Without this the socket would be deleted together with the job, its parent.
        _socket->setParent(nullptr);
        done(_socket, {}, _in);
    } else {
        _socket->abort();
        done(nullptr, error, {});
    }
    deleteLater();
}

} // namespace quorvane::refcore
