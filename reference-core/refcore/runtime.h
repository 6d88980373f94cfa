#pragma once
// One running configuration: its local inbounds, its router and groups, its open sessions, its
// traffic totals and its urltest rounds.

#include "refcore/config.h"
#include "refcore/json.h"
#include "refcore/proxy_session.h"
#include "refcore/router.h"
#include "refcore/stats.h"
#include "refcore/tun_inbound.h"

#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvane::refcore {

// A group test's results as its answer and the "event.urlTest" event carry them: the members
// whose test succeeded, with their delays; a failed member is left out, as it has no delay.
Json measuredDelays(const std::map<std::string, int> &delays);

struct RuntimeHooks {
    std::function<std::string()> mode;
    std::function<void(const Json &)> connEvent;
    std::function<void(const Json &)> urlTest;
};

class Runtime : public QObject, public SessionHost {
    Q_OBJECT
public:
    Runtime(CoreConfig config, RuntimeHooks hooks, QUrl testUrlOverride, QObject *parent = nullptr);
    ~Runtime() override;

    // Where state that must outlive a crash is kept (the TUN inbound's routing).
    void setHomeDir(const QString &homeDir) { _homeDir = homeDir; }

    // Opens every inbound this core serves; on failure closes what it opened and says why.
    bool listen(std::string &error);
    void closeListeners();
    // Closes listeners and every session.
    void shutdown();
    // Starts the urltest rounds (first round at once).
    void startUrlTests();

    const CoreConfig &config() const { return _config; }
    Router &router() { return _router; }
    TrafficStats stats() const;
    // The first inbound with set_system_proxy, if any.
    const InboundConfig *systemProxyInbound() const;

    Json queryProxies() const;
    void selectProxy(const std::string &group, const std::string &member); // throws std::invalid_argument
    QUrl testUrlFor(const std::string &groupTag) const;
    // Keeps each member's last delay; a failed test (-1) leaves the member unmeasured, so it is
    // reported without a delay until a test succeeds.
    void recordDelays(const std::map<std::string, int> &delays);
    // After a test of a urltest group: picks its fastest member and sends "event.urlTest".
    void applyUrlTest(const std::string &group, const std::map<std::string, int> &delays);

    // SessionHost
    const OutboundConfig &routeFor(const std::string &host, int port) override;
    void addTraffic(std::int64_t up, std::int64_t down) override;
    void sessionOpened(const std::string &host, int port, const std::string &outbound) override;
    void sessionClosed(QObject *session, bool wasOpened) override;

private:
    void runUrlTest(const std::string &group);
    void emitConnEvent(Json event);

    CoreConfig _config;
    Router _router;
    RuntimeHooks _hooks;
    QUrl _testUrlOverride;
    QString _homeDir;
    std::vector<QTcpServer *> _servers;
    std::vector<TunInbound *> _tuns;
    std::set<QObject *> _sessions; // ProxySession objects
    std::vector<QTimer *> _urlTestTimers;
    std::map<std::string, int> _delays; // last delay per outbound tag
    TrafficStats _stats;
    std::int64_t _nextConnId = 1;
    int _connEventsThisSecond = 0;
    QTimer _connEventWindow;
};

} // namespace quorvane::refcore
