#pragma once
// UDP flows other than DNS that reach the TUN device. A flow the router sends direct gets a
// marked UDP socket of its own, connected to the destination the program used; its answers go
// back to the program as packets from that destination. A flow counts as one connection until it
// has been idle for a minute. Flows routed to a proxy outbound are dropped: the outbounds this
// core carries (SOCKS5 CONNECT, HTTP CONNECT) relay TCP only.

#include "refcore/proxy_session.h"
#include "refcore/tun_packet.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <unordered_map>

class QUdpSocket;
class QTimer;

namespace quorvane::refcore {

class TunUdpRelay : public QObject {
    Q_OBJECT
public:
    // Sends `payload` to the program of `flow`, from the flow's destination.
    using Reply = std::function<void(const FlowKey &flow, const QByteArray &payload)>;

    TunUdpRelay(SessionHost *host, Reply reply, QObject *parent);
    ~TunUdpRelay() override;

    void datagram(const FlowKey &flow, const QByteArray &payload);
    std::size_t flows() const { return _flows.size(); }

    static constexpr std::size_t maxFlows = 1024;
    static constexpr int idleMs = 60000;

private:
    struct Flow {
        QUdpSocket *socket = nullptr;
        QTimer *idle = nullptr;
    };
    void close(const FlowKey &flow);

    SessionHost *_host;
    Reply _reply;
    std::unordered_map<FlowKey, Flow, FlowKeyHash> _flows;
};

} // namespace quorvane::refcore
