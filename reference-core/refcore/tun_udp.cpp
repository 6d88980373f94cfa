/*
 * Relays UDP datagrams from the TUN device through one socket per flow. datagram() finds the flow
 * or, when the router picks a direct outbound, opens a socket for it, then sends the payload;
 * answers arrive on readyRead and leave through _reply. Traffic either way restarts the idle
 * timer, whose timeout calls close(). The SessionHost must outlive the relay, because the
 * destructor still reports open flows to it.
 */
#include "refcore/tun_udp.h"

#include "refcore/core_log.h"
#include "refcore/outbound_dialer.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

namespace quorvane::refcore {

TunUdpRelay::TunUdpRelay(SessionHost *host, Reply reply, QObject *parent)
    : QObject(parent)
    , _host(host)
    , _reply(std::move(reply))
{ }

TunUdpRelay::~TunUdpRelay()
{
    // close() erases the entry, so begin() is taken afresh on each pass.
    while (!_flows.empty())
        close(_flows.begin()->first);
}

void TunUdpRelay::datagram(const FlowKey &flow, const QByteArray &payload)
{
    auto it = _flows.find(flow);
    if (it == _flows.end()) {
        // At 1024 open flows a new flow's datagram is dropped; existing flows carry on.
        if (_flows.size() >= maxFlows)
            return;
        const std::string host = flow.destination.address.toString();
        const OutboundConfig &outbound = _host->routeFor(host, flow.destination.port);
        if (outbound.type != "direct") {
            logDebug("inbound/tun: UDP to " + host + ":" + std::to_string(flow.destination.port) + " routed to "
                + outbound.tag + " (" + outbound.type + "), which carries no UDP: dropped");
            return;
        }
        const QHostAddress destination(QString::fromStdString(host));
        auto *socket = new QUdpSocket(this);
        socket->setProxy(QNetworkProxy::NoProxy);
        const QHostAddress any = flow.destination.address.family == 6 ? QHostAddress(QHostAddress::AnyIPv6)
                                                                      : QHostAddress(QHostAddress::AnyIPv4);
        // bind() comes first because it creates the descriptor to mark; unmarked, the relay's own
        // packets could be routed back into the TUN device.
        if (!socket->bind(any, 0) || !markOutboundSocket(static_cast<int>(socket->socketDescriptor()))) {
            logWarn("inbound/tun: cannot open a UDP socket for " + host);
            delete socket;
            return;
        }
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(idleMs);
        connect(idle, &QTimer::timeout, this, [this, flow] { close(flow); });
        connect(socket, &QUdpSocket::readyRead, this, [this, flow, socket, idle, destination] {
            while (socket->hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray data(static_cast<qsizetype>(std::max<qint64>(socket->pendingDatagramSize(), 0)), '\0');
                const qint64 size = socket->readDatagram(data.data(), data.size(), &from, &port);
                // Only the destination answers for it (the socket is not connected, so check).
                if (size < 0 || port != flow.destination.port
                    || !from.isEqual(destination, QHostAddress::TolerantConversion))
                    continue;
                data.resize(size);
                _host->addTraffic(0, size);
                idle->start();
                _reply(flow, data);
            }
        });
        it = _flows.emplace(flow, Flow {socket, idle}).first;
        _host->sessionOpened(host, flow.destination.port, outbound.tag);
    }
    Flow &state = it->second;
    // Restarts the 60 s countdown: a send at 0 s and an answer at 50 s keep the flow until 110 s.
    state.idle->start();
    const QHostAddress destination(QString::fromStdString(flow.destination.address.toString()));
    if (state.socket->writeDatagram(payload, destination, flow.destination.port) >= 0)
        _host->addTraffic(payload.size(), 0);
}

void TunUdpRelay::close(const FlowKey &flow)
{
    auto it = _flows.find(flow);
    if (it == _flows.end())
        return;
    QUdpSocket *socket = it->second.socket;
    // `flow` may refer to the key inside this entry (the destructor passes it so), so it must not
    // be read after the erase.
    _flows.erase(it);
    _host->sessionClosed(socket, true);
    // Deferred because close() can run inside the timeout signal of the timer this socket owns.
    socket->deleteLater();
}

} // namespace quorvane::refcore
