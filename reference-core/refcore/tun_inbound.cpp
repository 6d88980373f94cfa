/*
 * Carries programs' traffic between a TUN device and the core's sessions. open() picks a peer
 * address per family, configures the device, listens on its addresses, starts the engine with the
 * listeners' ports and only then routes traffic in. TCP arrives as accepted connections whose true
 * destination is looked up in the engine by peer port. UDP arrives on the engine thread, is queued
 * to this object's thread and split by port into DNS and the rest, and answers go back through
 * sendToProgram(). Answered DNS names are kept in _names, which onConnection() reads to route by
 * name.
 */
#include "refcore/tun_inbound.h"

#include "refcore/core_log.h"
#include "refcore/dns_message.h"
#include "refcore/netlink_route.h"
#include "refcore/outbound_dialer.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvane::refcore {

namespace {

// Datagrams waiting for this thread; more are dropped so a flood cannot grow memory.
constexpr int maxQueuedDatagrams = 1024;
constexpr std::size_t maxRememberedNames = 8192;
constexpr quint16 dnsPort = 53;

// True when every host bit (after `prefix`) of `address` equals `one`.
bool hostBitsAre(const IpAddress &address, int prefix, bool one)
{
    // Bit 0 is the top bit of the first byte, so bit 30 of an IPv4 address sits in byte 3, shifted
    // right by 1. With a prefix as long as the address there are no host bits and the result is
    // true for either value of `one`.
    for (int bit = prefix; bit < static_cast<int>(address.size() * 8); ++bit) {
        const bool set = (address.bytes[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
        if (set != one)
            return false;
    }
    return true;
}

// The device's address and a second usable address of its subnet for translated connections.
std::optional<TunFamilyEndpoints> endpointsFor(const std::string &cidr, int &prefix)
{
    std::string host;
    if (!parseCidr(cidr, host, prefix))
        return std::nullopt;
    const auto local = IpAddress::fromString(host);
    if (!local)
        return std::nullopt;
    for (const int delta : {1, -1}) {
        const IpAddress peer = local->offset(delta);
        if (!peer.inPrefix(*local, prefix) || hostBitsAre(peer, prefix, false))
            continue;
        // IPv6 has no broadcast address, so an all-ones host part is allowed there.
        if (peer.family == 4 && hostBitsAre(peer, prefix, true))
            continue;
        return TunFamilyEndpoints {*local, peer, 0};
    }
    return std::nullopt;
}

// Strict reverse-path filtering drops the answers to the core's own (marked) connections: their
// source is routed into the device for unmarked lookups. Loose filtering (systemd's default) is fine.
void warnAboutStrictReversePath()
{
    // One strict value is enough for the warning, and a file that cannot be read is passed over:
    // this is advice and does not make open() fail.
    for (const char *scope : {"all", "default"}) {
        QFile file(QStringLiteral("/proc/sys/net/ipv4/conf/%1/rp_filter").arg(QLatin1String(scope)));
        if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "1") {
            logWarn(std::string("inbound/tun: net.ipv4.conf.") + scope
                + ".rp_filter is 1 (strict): answers to the core's own connections may be dropped; set it to 2 "
                  "(loose) for auto_route");
            return;
        }
    }
}

} // namespace

// The device waits for open(). _routing is built from the member _homeDir, as the parameter has
// been moved from, so _homeDir must stay declared before _routing in the class.
TunInbound::TunInbound(InboundConfig config, std::vector<DnsServerConfig> dns, QString homeDir, SessionHost *host,
    TunDns::Pick pick, Adopt adopt, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _homeDir(std::move(homeDir))
    , _host(host)
    , _adopt(std::move(adopt))
    , _dns(
          std::move(dns), host, std::move(pick),
          [this](const FlowKey &flow, const QByteArray &response) { answer(flow, response); }, this)
    , _udp(
          host, [this](const FlowKey &flow, const QByteArray &payload) { sendToProgram(flow, payload); }, this)
    , _routing(_homeDir)
{ }

TunInbound::~TunInbound()
{
    close();
}

bool TunInbound::open(std::string &error)
{
    for (const std::string &cidr : _config.address) {
        int prefix = 0;
        auto ends = endpointsFor(cidr, prefix);
        if (!ends) {
            error = "address " + cidr + " has no second usable address in its subnet";
            return false;
        }
        (ends->local.family == 4 ? _v4 : _v6) = ends;
    }
    if (!openDevice(error) || !listenOn(_v4, _server4, error) || !listenOn(_v6, _server6, error)) {
        close();
        return false;
    }
    // The engine takes the endpoints by value, so both listenOn() calls must have stored their
    // ports before this line.
    _engine = std::make_unique<TunEngine>(_fd, _v4, _v6,
        [this](const FlowKey &flow, std::vector<std::uint8_t> payload) { onDatagram(flow, std::move(payload)); });
    if (!_engine->start(error)) {
        close();
        return false;
    }
    // The core's own connections carry the mark from now on (opening the device proved the
    // capability the mark needs).
    setOutboundMark(tunBypassMark);
    // Routing comes last: by now the engine is running and new connections of the core get the
    // mark that the first rule sends to the main table. Without it they would be routed back into
    // the device.
    if (_config.autoRoute) {
        const TunRoutePlan plan
            = planTunRoutes(_name, _v4.has_value(), _v6.has_value(), _config.strictRoute, _config.routeExcludeAddress);
        if (!_routing.apply(plan, error)) {
            close();
            return false;
        }
        // Set only after success, because a failed apply() has already called remove() itself.
        _routed = true;
        warnAboutStrictReversePath();
    }
    logInfo("inbound/tun[" + _config.tag + "]: started at " + _name + " (mtu " + std::to_string(_config.mtu)
        + (_config.autoRoute ? ", auto_route" : "") + (_config.strictRoute ? ", strict_route" : "") + ")");
    return true;
}

bool TunInbound::openDevice(std::string &error)
{
    // O_CLOEXEC keeps the descriptor out of programs the core starts, where a copy would keep the
    // device alive after close().
    _fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (_fd < 0) {
        const int code = errno;
        error = std::string("cannot open /dev/net/tun: ") + std::strerror(code);
        if (code == EPERM || code == EACCES)
            error += " (TUN needs the CAP_NET_ADMIN capability: run the core as the elevated service)";
        return false;
    }
    ifreq request {};
    const std::string wanted = _config.interfaceName.empty() ? defaultDeviceName : _config.interfaceName;
    // At most 15 bytes go into the zeroed field, so the name stays terminated.
    std::memcpy(request.ifr_name, wanted.data(), std::min<std::size_t>(wanted.size(), IFNAMSIZ - 1));
    // IFF_NO_PI leaves out the four-byte prefix before each packet, so the first byte read holds
    // the IP version parsePacket() looks for.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(_fd, TUNSETIFF, &request) != 0) {
        const int code = errno;
        error = "cannot create the TUN device " + wanted + ": " + std::strerror(code);
        if (code == EPERM)
            error += " (TUN needs the CAP_NET_ADMIN capability: run the core as the elevated service)";
        // _fd stays open on this and later failures; open() answers them with close().
        return false;
    }
    // The kernel writes back the name it gave, which differs from the wanted one for a pattern
    // such as tun%d.
    _name = request.ifr_name;
    const int index = static_cast<int>(::if_nametoindex(_name.c_str()));
    NetlinkRoute netlink;
    int code = index > 0 ? 0 : ENODEV;
    // The first error skips all later changes and is the one reported. Dereferencing the address
    // is valid because endpointsFor() has already parsed the same strings in open().
    for (const std::string &cidr : _config.address) {
        std::string host;
        int prefix = 0;
        parseCidr(cidr, host, prefix);
        if (code == 0)
            code = netlink.addAddress(index, *IpAddress::fromString(host), prefix);
    }
    if (code == 0)
        code = netlink.setLinkUp(index, _config.mtu);
    if (code != 0) {
        error = "cannot configure the TUN device " + _name + ": " + std::strerror(code);
        return false;
    }
    return true;
}

bool TunInbound::listenOn(
    const std::optional<TunFamilyEndpoints> &ends, std::unique_ptr<QTcpServer> &server, std::string &error)
{
    if (!ends)
        return true;
    server = std::make_unique<QTcpServer>();
    server->setListenBacklogSize(1024);
    const QHostAddress address(QString::fromStdString(ends->local.toString()));
    // Port 0 lets the kernel choose a free port, which is read back below for the engine. The
    // address must already be on the device, so openDevice() runs first.
    if (!server->listen(address, 0)) {
        error = "cannot listen on " + ends->local.toString() + ": " + server->errorString().toStdString();
        return false;
    }
    const std::uint8_t family = ends->local.family;
    (family == 4 ? _v4 : _v6)->listenPort = server->serverPort();
    QTcpServer *raw = server.get();
    connect(raw, &QTcpServer::newConnection, this, [this, raw, family] { onConnection(raw, family); });
    return true;
}

void TunInbound::close()
{
    // Routing goes first, so programs use their normal routes again before packets stop being
    // read. The engine stops before its descriptor is closed. Each step checks its own state, so
    // close() also fits a half-finished open() or a second call.
    if (_routed) {
        _routing.remove();
        _routed = false;
    }
    if (_engine) {
        _engine->stop();
        _engine.reset();
        setOutboundMark(0);
    }
    _server4.reset();
    _server6.reset();
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
        logInfo("inbound/tun[" + _config.tag + "]: " + _name + " closed");
    }
}

void TunInbound::onConnection(QTcpServer *server, std::uint8_t family)
{
    const std::optional<TunFamilyEndpoints> &ends = family == 4 ? _v4 : _v6;
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *client = server->nextPendingConnection()) {
        const auto peer = IpAddress::fromString(client->peerAddress().toString().toStdString());
        const auto flow = _engine && ends && peer && *peer == ends->peer
            ? _engine->originalFlow(family, client->peerPort())
            : std::nullopt;
        if (!flow) {
            // Not a translated connection (someone dialled the listener itself).
            client->abort();
            // The server is the socket's parent and would otherwise keep it until the server
            // itself is deleted.
            delete client;
            continue;
        }
        const std::string address = flow->destination.address.toString();
        auto name = _names.find(address);
        const QString routeHost = QString::fromStdString(name != _names.end() ? name->second : address);
        auto *session = new ProxySession(client, _host, false, false, parent());
        _adopt(session);
        session->startTransparent(QString::fromStdString(address), flow->destination.port, routeHost);
    }
}

void TunInbound::onDatagram(const FlowKey &flow, std::vector<std::uint8_t> payload)
{
    // Engine thread: the datagram is worked on in this object's thread.
    if (_queuedDatagrams.load() >= maxQueuedDatagrams)
        return;
    ++_queuedDatagrams;
    QMetaObject::invokeMethod(
        this,
        [this, flow, payload = std::move(payload)] {
            // Lowered before the work starts, so the counter covers waiting datagrams only.
            --_queuedDatagrams;
            const QByteArray bytes(
                reinterpret_cast<const char *>(payload.data()), static_cast<qsizetype>(payload.size()));
            if (flow.destination.port == dnsPort)
                _dns.query(flow, bytes);
            else
                _udp.datagram(flow, bytes);
        },
        Qt::QueuedConnection);
}

void TunInbound::answer(const FlowKey &flow, const QByteArray &response)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(response.constData());
    for (auto &[name, address] : dnsAnswerAddresses(bytes, response.size())) {
        // Checked before each insert, so the map never exceeds the limit. Forgetting everything
        // only means that later connections are routed by address until names are answered again.
        if (_names.size() >= maxRememberedNames)
            _names.clear();
        _names[address.toString()] = name;
    }
    sendToProgram(flow, response);
}

void TunInbound::sendToProgram(const FlowKey &flow, const QByteArray &payload)
{
    // An answer may come after close() has dropped the engine; it is then discarded.
    if (!_engine || payload.isEmpty())
        return;
    const auto packet = buildUdpPacket(
        flow.destination, flow.source, reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size());
    _engine->send(packet.data(), packet.size());
}

} // namespace quorvane::refcore
