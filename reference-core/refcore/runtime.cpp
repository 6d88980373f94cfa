#include "refcore/runtime.h"

#include "refcore/core_log.h"
#include "refcore/delay_tester.h"

#include <QDateTime>
#include <QHostAddress>

#include <stdexcept>

namespace quorvane::refcore {

namespace {
constexpr int connEventsPerSecond = 50;
constexpr int urlTestParallel = 16;
constexpr int urlTestTimeoutMs = 5000;
} // namespace

// The router is built from the member _config, not from the moved parameter, because it keeps a
// reference to what it is given.
Runtime::Runtime(CoreConfig config, RuntimeHooks hooks, QUrl testUrlOverride, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _router(_config)
    , _hooks(std::move(hooks))
    , _testUrlOverride(std::move(testUrlOverride))
{
    _stats.startedAtMs = QDateTime::currentMSecsSinceEpoch();
    _connEventWindow.setInterval(1000);
    // Starts a new window each second by clearing the count that emitConnEvent checks.
    connect(&_connEventWindow, &QTimer::timeout, this, [this] { _connEventsThisSecond = 0; });
    _connEventWindow.start();
}

Runtime::~Runtime()
{
    shutdown();
}

// All or nothing: when one inbound fails, the listeners opened before it are closed again and
// error names the inbound by its index.
bool Runtime::listen(std::string &error)
{
    for (std::size_t i = 0; i < _config.inbounds.size(); ++i) {
        const InboundConfig &in = _config.inbounds[i];
        if (in.type == "tun") {
            auto pick = [this](const std::string &host, int port, const std::string &detour) -> const OutboundConfig & {
                // A detour that resolves wins over the rules; an empty or unknown one falls back
                // to normal routing.
                if (const OutboundConfig *out = detour.empty() ? nullptr : _router.resolve(detour))
                    return *out;
                return routeFor(host, port);
            };
            auto *tun = new TunInbound(
                in, _config.dnsServers, _homeDir, this, pick,
                [this](ProxySession *session) { _sessions.insert(session); }, this);
            std::string why;
            if (!tun->open(why)) {
                // Not yet in _tuns, so closeListeners would miss it and it has to be deleted here.
                delete tun;
                error = "inbounds[" + std::to_string(i) + "]: tun: " + why;
                closeListeners();
                return false;
            }
            _tuns.push_back(tun);
            continue;
        }
        // An unknown inbound type is logged and skipped, so it does not keep the others from
        // starting.
        if (in.type != "mixed" && in.type != "http" && in.type != "socks") {
            logWarn("inbound/" + in.type + "[" + in.tag + "]: not served by this core; ignored");
            continue;
        }
        QHostAddress address;
        // QHostAddress::Any listens on IPv4 and IPv6 together, while parsing "::" would give an
        // IPv6-only address.
        if (in.listen == "::")
            address = QHostAddress::Any;
        else if (!address.setAddress(QString::fromStdString(in.listen))) {
            error = "inbounds[" + std::to_string(i) + "]: invalid listen address \"" + in.listen + "\"";
            closeListeners();
            return false;
        }
        auto *server = new QTcpServer(this);
        server->setListenBacklogSize(1024);
        if (!server->listen(address, static_cast<quint16>(in.listenPort))) {
            // The error text is read before the server that holds it is deleted.
            error = "inbounds[" + std::to_string(i) + "]: listen " + in.listen + ":" + std::to_string(in.listenPort)
                + ": " + server->errorString().toStdString();
            delete server;
            closeListeners();
            return false;
        }
        // "mixed" sets both flags, while "http" and "socks" each leave one protocol on.
        const bool http = in.type != "socks";
        const bool socks = in.type != "http";
        connect(server, &QTcpServer::newConnection, this, [this, server, http, socks] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *client = server->nextPendingConnection()) {
                auto *session = new ProxySession(client, this, http, socks, this);
                _sessions.insert(session);
            }
        });
        _servers.push_back(server);
        logInfo("inbound/" + in.type + "[" + in.tag + "]: tcp server started at " + in.listen + ":"
            + std::to_string(in.listenPort));
    }
    return true;
}

// Clearing both lists makes a second call harmless, which matters because a failed listen and
// shutdown may both come here. _sessions is left alone.
void Runtime::closeListeners()
{
    for (QTcpServer *server : _servers) {
        server->close();
        delete server;
    }
    _servers.clear();
    for (TunInbound *tun : _tuns)
        delete tun;
    _tuns.clear();
}

void Runtime::shutdown()
{
    // Listeners go first so that no new session arrives while the old ones are being ended.
    closeListeners();
    for (QTimer *timer : _urlTestTimers)
        delete timer;
    _urlTestTimers.clear();
    // Iterates over a copy because sessionClosed erases from _sessions, which would invalidate the
    // loop's iterator.
    const auto sessions = _sessions;
    for (QObject *session : sessions) {
        if (auto *proxy = qobject_cast<ProxySession *>(session))
            proxy->terminate();
    }
    _sessions.clear();
    _stats.connections = 0;
}

TrafficStats Runtime::stats() const
{
    return _stats;
}

const InboundConfig *Runtime::systemProxyInbound() const
{
    for (const auto &in : _config.inbounds) {
        // A socks inbound is passed over even when flagged. The pointer refers into _config and is
        // valid as long as this object.
        if (in.setSystemProxy && (in.type == "mixed" || in.type == "http"))
            return &in;
    }
    return nullptr;
}

Json Runtime::queryProxies() const
{
    Json groups = Json::array();
    for (const auto &out : _config.outbounds) {
        if (!out.isGroup())
            continue;
        Json items = Json::array();
        for (const auto &tag : out.members) {
            const OutboundConfig *member = _router.find(tag);
            Json item = Json::object();
            item["tag"] = tag;
            // A member tag that names no outbound is still listed, with an empty type. The delay
            // key is left out until a test has recorded one.
            item["type"] = member ? member->type : std::string();
            if (auto it = _delays.find(tag); it != _delays.end())
                item["delay"] = it->second;
            items.push_back(std::move(item));
        }
        Json group = Json::object();
        group["tag"] = out.tag;
        group["type"] = out.type;
        group["selectable"] = out.type == "selector";
        group["selected"] = _router.current(out);
        group["items"] = std::move(items);
        groups.push_back(std::move(group));
    }
    return groups;
}

void Runtime::selectProxy(const std::string &group, const std::string &member)
{
    const OutboundConfig *out = _router.find(group);
    // A urltest group is refused here because its member is chosen by measurement. Both checks
    // throw before anything changes, so a failed call leaves the old choice in place.
    if (!out || out->type != "selector")
        throw std::invalid_argument("selector \"" + group + "\" not found");
    if (std::find(out->members.begin(), out->members.end(), member) == out->members.end())
        throw std::invalid_argument("\"" + member + "\" is not a member of \"" + group + "\"");
    _router.setCurrent(group, member);
    logInfo("selector[" + group + "]: selected " + member);
}

// Falls back in order: the override, the group's own URL, the first urltest group that has one,
// then the default. A selector without a URL thus borrows one from a urltest group.
QUrl Runtime::testUrlFor(const std::string &groupTag) const
{
    if (!_testUrlOverride.isEmpty())
        return _testUrlOverride;
    if (const OutboundConfig *group = _router.find(groupTag); group && !group->url.empty())
        return QUrl(QString::fromStdString(group->url));
    for (const auto &out : _config.outbounds) {
        if (out.type == "urltest" && !out.url.empty())
            return QUrl(QString::fromStdString(out.url));
    }
    return QUrl(QString::fromStdString(defaultTestUrl()));
}

Json measuredDelays(const std::map<std::string, int> &delays)
{
    Json measured = Json::object();
    for (const auto &[tag, delay] : delays) {
        if (delay > 0)
            measured[tag] = delay;
    }
    return measured;
}

void Runtime::recordDelays(const std::map<std::string, int> &delays)
{
    for (const auto &[tag, delay] : delays) {
        if (delay > 0)
            _delays[tag] = delay;
        else
            _delays.erase(tag);
    }
}

void Runtime::applyUrlTest(const std::string &group, const std::map<std::string, int> &delays)
{
    recordDelays(delays);
    const OutboundConfig *out = _router.find(group);
    if (!out || out->type != "urltest")
        return;
    std::string best;
    int bestDelay = 0;
    for (const auto &tag : out->members) {
        auto it = delays.find(tag);
        if (it == delays.end() || it->second <= 0)
            continue;
        if (best.empty() || it->second < bestDelay) {
            best = tag;
            bestDelay = it->second;
        }
    }
    const std::string now = _router.current(*out);
    if (!best.empty() && best != now) {
        // Keep the current member while it is within the tolerance of the best.
        auto current = delays.find(now);
        if (current == delays.end() || current->second <= 0 || current->second > bestDelay + out->toleranceMs) {
            _router.setCurrent(group, best);
            logInfo("urltest[" + group + "]: switched to " + best + " (" + std::to_string(bestDelay) + " ms)");
        }
    }
    if (_hooks.urlTest) {
        _hooks.urlTest(Json {{"tag", group}, {"selected", _router.current(*out)}, {"delays", measuredDelays(delays)}});
    }
}

void Runtime::startUrlTests()
{
    for (const auto &out : _config.outbounds) {
        if (out.type != "urltest")
            continue;
        auto *timer = new QTimer(this);
        timer->setInterval(out.intervalMs);
        connect(timer, &QTimer::timeout, this, [this, tag = out.tag] { runUrlTest(tag); });
        timer->start();
        _urlTestTimers.push_back(timer);
        // The first test runs as soon as the event loop is reached instead of after a whole
        // interval. The tag is copied into the callback, which outlives the loop variable.
        QTimer::singleShot(0, this, [this, tag = out.tag] { runUrlTest(tag); });
    }
}

void Runtime::runUrlTest(const std::string &group)
{
    const OutboundConfig *out = _router.find(group);
    if (!out)
        return;
    std::vector<GroupTarget> targets;
    for (const auto &tag : out->members) {
        const OutboundConfig *leaf = _router.resolve(tag);
        // The target carries the member's tag even when a nested group leads to another leaf,
        // because applyUrlTest looks results up by member tag. The leaf is copied, so a later
        // switch does not alter a test under way.
        targets.push_back({tag, leaf ? std::optional(*leaf) : std::nullopt});
    }
    testMany(std::move(targets), testUrlFor(group), urlTestTimeoutMs, urlTestParallel, this,
        [this, group](const std::map<std::string, int> &delays) { applyUrlTest(group, delays); });
}

const OutboundConfig &Runtime::routeFor(const std::string &host, int port)
{
    // The mode is asked for on every call, so a change applies to the next routed connection
    // without a reload; without a hook the rules decide.
    const std::string mode = _hooks.mode ? _hooks.mode() : std::string("Rule");
    return _router.route(host, port, mode);
}

void Runtime::addTraffic(std::int64_t up, std::int64_t down)
{
    // Amounts are added up, so each call must carry bytes that were not reported before, not
    // running totals.
    _stats.up += up;
    _stats.down += down;
}

void Runtime::emitConnEvent(Json event)
{
    // Bounded so a burst of connections cannot flood the pipe.
    if (!_hooks.connEvent || _connEventsThisSecond >= connEventsPerSecond)
        return;
    ++_connEventsThisSecond;
    _hooks.connEvent(event);
}

void Runtime::sessionOpened(const std::string &host, int port, const std::string &outbound)
{
    // Counted before the event is built, so the reported number includes this connection. The id
    // advances even when the event is dropped, which leaves gaps in the ids a listener sees.
    ++_stats.connections;
    emitConnEvent(Json {{"type", "open"}, {"id", _nextConnId++}, {"host", host}, {"port", port}, {"outbound", outbound},
        {"connections", _stats.connections}});
}

void Runtime::sessionClosed(QObject *session, bool wasOpened)
{
    _sessions.erase(session);
    // A session that ended before sessionOpened was never counted, so lowering the count for it
    // would make the number too small.
    if (wasOpened) {
        --_stats.connections;
        emitConnEvent(Json {{"type", "close"}, {"connections", _stats.connections}});
    }
}

} // namespace quorvane::refcore
