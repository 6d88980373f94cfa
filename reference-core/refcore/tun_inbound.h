#pragma once
// The `tun` inbound: a TUN device (/dev/net/tun) with the configured addresses and MTU, whose TCP
// connections and DNS queries go through the same router, outbounds, statistics and connection
// counts as the mixed inbound's.
//
// One engine serves every `stack` name ("system", "gvisor", "mixed"): the kernel's own TCP stack
// terminates the connections by address translation (see tun_engine.h); each accepted connection
// is a ProxySession that already knows its destination, relayed by splice like any other. DNS
// answers are remembered (address -> name) so a later connection to an answered address is routed
// by its name. Other UDP goes direct when the router says direct (tun_udp.h).
//
// With auto_route the machine's traffic is routed into the device (tun_routing.h) and the core's
// own sockets are marked to bypass it.

#include "refcore/config.h"
#include "refcore/proxy_session.h"
#include "refcore/tun_dns.h"
#include "refcore/tun_engine.h"
#include "refcore/tun_routing.h"
#include "refcore/tun_udp.h"

#include <QObject>
#include <QTcpServer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace quorvane::refcore {

class TunInbound : public QObject {
    Q_OBJECT
public:
    using Adopt = std::function<void(ProxySession *)>;

    TunInbound(InboundConfig config, std::vector<DnsServerConfig> dns, QString homeDir, SessionHost *host,
        TunDns::Pick pick, Adopt adopt, QObject *parent);
    ~TunInbound() override;

    // Opens and configures the device, starts the engine and, with auto_route, the routing.
    bool open(std::string &error);
    // Removes the routing, stops the engine and closes the device (which the kernel then deletes).
    void close();

    std::string deviceName() const { return _name; }
    static constexpr const char *defaultDeviceName = "quorvane-tun";

private:
    bool openDevice(std::string &error);
    bool listenOn(
        const std::optional<TunFamilyEndpoints> &ends, std::unique_ptr<QTcpServer> &server, std::string &error);
    void onConnection(QTcpServer *server, std::uint8_t family);
    void onDatagram(const FlowKey &flow, std::vector<std::uint8_t> payload);
    void answer(const FlowKey &flow, const QByteArray &response);
    void sendToProgram(const FlowKey &flow, const QByteArray &payload);

    InboundConfig _config;
    QString _homeDir;
    SessionHost *_host;
    Adopt _adopt;
    std::string _name;
    int _fd = -1;
    std::optional<TunFamilyEndpoints> _v4;
    std::optional<TunFamilyEndpoints> _v6;
    std::unique_ptr<QTcpServer> _server4;
    std::unique_ptr<QTcpServer> _server6;
    std::unique_ptr<TunEngine> _engine;
    TunDns _dns;
    TunUdpRelay _udp;
    TunRouting _routing;
    bool _routed = false;
    std::unordered_map<std::string, std::string> _names; // address -> name it was answered for
    std::atomic<int> _queuedDatagrams {0};
};

} // namespace quorvane::refcore
