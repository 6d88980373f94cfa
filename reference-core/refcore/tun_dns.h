#pragma once
// Answers the DNS queries that reach the TUN device (any address, port 53): each query goes to
// the profile's DNS server (or, with none, to the address it was sent to) through the outbound
// the router picks for that server, or the server's `detour`. Direct means UDP from a marked
// socket; a proxy outbound means DNS over TCP through it; block answers REFUSED. No answer in
// time gives SERVFAIL. Each exchange counts as a connection with its bytes in the statistics.

#include "refcore/config.h"
#include "refcore/proxy_session.h"
#include "refcore/tun_packet.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorvane::refcore {

class TunDns : public QObject {
    Q_OBJECT
public:
    using Pick = std::function<const OutboundConfig &(const std::string &host, int port, const std::string &detour)>;
    using Answer = std::function<void(const FlowKey &flow, const QByteArray &response)>;

    TunDns(std::vector<DnsServerConfig> servers, SessionHost *host, Pick pick, Answer answer, QObject *parent);
    // Queries still waiting are dropped and counted closed.
    ~TunDns() override;

    // Takes one query from `flow`; answers through `answer` on this thread, later. Beyond
    // maxInFlight waiting queries new ones are dropped (the program asks again).
    void query(const FlowKey &flow, const QByteArray &message);
    int inFlight() const { return static_cast<int>(_open.size()); }

    static constexpr int maxInFlight = 512;
    static constexpr int timeoutMs = 5000;

private:
    std::vector<DnsServerConfig> _servers;
    SessionHost *_host;
    Pick _pick;
    Answer _answer;
    std::set<QObject *> _open;
};

} // namespace quorvane::refcore
