/*
 * Sends each DNS query on as a DnsExchange, over UDP or TCP, and passes one answer back to the
 * flow it came from. query() chooses server and outbound, refuses blocked ones at once, and
 * records the exchange in _open before starting it. Replies, errors and the timeout all end in
 * finish(), where an empty response means failure. Its callback takes the exchange out of _open,
 * answers, and reports the session closed. The destructor does that last step for exchanges still
 * open.
 */
#include "refcore/tun_dns.h"

#include "refcore/core_log.h"
#include "refcore/dns_message.h"
#include "refcore/outbound_dialer.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace quorvane::refcore {

namespace {

// One query on its way: a child of the forwarder, deleted when answered or timed out.
class DnsExchange : public QObject {
public:
    using Done = std::function<void(DnsExchange *, const QByteArray &response)>;

    DnsExchange(QByteArray query, QObject *parent, Done done)
        : QObject(parent)
        , _query(std::move(query))
        , _done(std::move(done))
    {
        // Started here, so the one limit covers connecting and sending as well as waiting for the
        // reply.
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] { finish({}); });
        _timer.start(TunDns::timeoutMs);
    }

    void overUdp(const QHostAddress &server, quint16 port)
    {
        auto *socket = new QUdpSocket(this);
        socket->setProxy(QNetworkProxy::NoProxy);
        const QHostAddress any = server.protocol() == QAbstractSocket::IPv6Protocol
            ? QHostAddress(QHostAddress::AnyIPv6)
            : QHostAddress(QHostAddress::AnyIPv4);
        // The descriptor exists only after bind(), and the mark has to be on the socket before the
        // first datagram leaves.
        if (!socket->bind(any, 0) || !markOutboundSocket(static_cast<int>(socket->socketDescriptor()))) {
            // Failure is reported from the event loop, so the answer callback does not run inside
            // query().
            QTimer::singleShot(0, this, [this] { finish({}); });
            return;
        }
        connect(socket, &QUdpSocket::readyRead, this, [this, socket, server, port] {
            while (socket->hasPendingDatagrams()) {
                QHostAddress from;
                quint16 fromPort = 0;
                QByteArray datagram(static_cast<qsizetype>(std::max<qint64>(socket->pendingDatagramSize(), 0)), '\0');
                const qint64 size = socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
                // A DNS header has 12 bytes. Anything shorter, or from another address or port, is
                // ignored and the wait goes on. The tolerant comparison lets an IPv4 address match
                // its IPv6-mapped form.
                if (size < 12 || !from.isEqual(server, QHostAddress::TolerantConversion) || fromPort != port)
                    continue;
                datagram.resize(size);
                // A datagram with another message id does not end the exchange, so a stray reply
                // cannot stand in for the real one.
                if (dnsMessageId(reinterpret_cast<const std::uint8_t *>(datagram.constData()), datagram.size()) == id())
                    return finish(datagram);
            }
        });
        socket->writeDatagram(_query, server, port);
    }

    void overTcp(const OutboundConfig &outbound, const QString &server, quint16 port)
    {
        dialThrough(outbound, server, port, TunDns::timeoutMs, this,
            [this](QTcpSocket *socket, const std::string &error, const QByteArray &early) {
                if (!socket) {
                    logDebug("dns: " + error);
                    return finish({});
                }
                // As a child of the exchange, the socket is destroyed with it.
                socket->setParent(this);
                _stream = early;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    _stream += socket->readAll();
                    onStream();
                });
                // A disconnect after the answer has no effect, because finish() acts only once.
                connect(socket, &QTcpSocket::disconnected, this, [this] { finish({}); });
                QByteArray framed;
                // DNS over TCP puts the length first, high byte first: a query of 300 bytes is
                // preceded by 0x01 0x2C.
                framed += static_cast<char>((_query.size() >> 8) & 0xff);
                framed += static_cast<char>(_query.size() & 0xff);
                socket->write(framed + _query);
                // The early bytes may already hold the whole answer, and no readyRead need follow
                // for them.
                onStream();
            });
    }

    // The first call wins: it empties _done, and later calls return at once. Deletion is deferred
    // because the caller is often a signal handler of this object's own socket or timer.
    void finish(const QByteArray &response)
    {
        if (!_done)
            return;
        _timer.stop();
        Done done = std::move(_done);
        _done = nullptr;
        done(this, response);
        deleteLater();
    }

    const QByteArray &query() const { return _query; }

private:
    std::uint16_t id() const
    {
        return dnsMessageId(reinterpret_cast<const std::uint8_t *>(_query.constData()), _query.size());
    }

    void onStream()
    {
        if (_stream.size() < 2)
            return;
        const int length = (static_cast<unsigned char>(_stream[0]) << 8) | static_cast<unsigned char>(_stream[1]);
        // Waits until the whole message is there: a length of 45 needs 47 bytes in the stream. A
        // length of zero gives an empty response, which counts as failure.
        if (_stream.size() < 2 + length)
            return;
        finish(_stream.mid(2, length));
    }

    QByteArray _query;
    Done _done;
    QTimer _timer;
    QByteArray _stream;
};

QByteArray errorAnswer(const QByteArray &query, std::uint8_t rcode)
{
    const auto bytes = dnsErrorResponse(reinterpret_cast<const std::uint8_t *>(query.constData()), query.size(), rcode);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

TunDns::TunDns(std::vector<DnsServerConfig> servers, SessionHost *host, Pick pick, Answer answer, QObject *parent)
    : QObject(parent)
    , _servers(std::move(servers))
    , _host(host)
    , _pick(std::move(pick))
    , _answer(std::move(answer))
{ }

TunDns::~TunDns()
{
    // The exchanges are children, deleted later by QObject's destructor without running their
    // callback, so their sessions have to be closed here.
    const auto open = std::move(_open);
    for (QObject *exchange : open)
        _host->sessionClosed(exchange, true);
}

void TunDns::query(const FlowKey &flow, const QByteArray &message)
{
    const auto question = parseDnsQuery(reinterpret_cast<const std::uint8_t *>(message.constData()), message.size());
    // A message that does not parse, or one over the limit, gets no answer at all.
    if (!question || inFlight() >= maxInFlight)
        return;
    DnsServerConfig server;
    if (!_servers.empty()) {
        server = _servers.front();
    } else {
        server.protocol = "udp";
        server.server = flow.destination.address.toString();
        server.port = flow.destination.port;
    }
    const OutboundConfig &outbound = _pick(server.server, server.port, server.detour);
    if (outbound.type == "block") {
        _answer(flow, errorAnswer(message, dnsrcode::refused));
        return;
    }
    _host->sessionOpened(question->name, server.port, outbound.tag);
    _host->addTraffic(message.size(), 0);
    const std::string name = question->name;
    // Flow and name are captured by copy, since the callback usually runs after query() has
    // returned. The exchange is still alive inside it, so its query can be used to build the
    // failure answer.
    auto *exchange = new DnsExchange(message, this, [this, flow, name](DnsExchange *self, const QByteArray &response) {
        _open.erase(self);
        if (response.isEmpty()) {
            logDebug("dns: no answer for " + name);
            _answer(flow, errorAnswer(self->query(), dnsrcode::serverFailure));
        } else {
            _host->addTraffic(0, response.size());
            _answer(flow, response);
        }
        _host->sessionClosed(self, true);
    });
    // Inserted before the start, so that however early the exchange finishes, its callback finds
    // it here to erase. Inserted later, a finished exchange could stay in the set and use up a
    // place.
    _open.insert(exchange);
    const QString address = QString::fromStdString(server.server);
    // UDP needs both a direct outbound and the udp protocol. Every other combination goes over
    // TCP, even a direct one.
    if (outbound.type == "direct" && server.protocol == "udp")
        exchange->overUdp(QHostAddress(address), static_cast<quint16>(server.port));
    else
        exchange->overTcp(outbound, address, static_cast<quint16>(server.port));
}

} // namespace quorvane::refcore
