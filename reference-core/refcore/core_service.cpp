#include "refcore/core_service.h"

#include "refcore/config.h"
#include "refcore/converter.h"
#include "refcore/core_log.h"
#include "refcore/delay_tester.h"
#include "refcore/tun_routing.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <stdexcept>

#ifndef QUORVANE_CORE_VERSION
#define QUORVANE_CORE_VERSION "0.0.0"
#endif

namespace quorvane::refcore {

namespace {

// For a request that is itself malformed: handle() answers it with rpc::invalidParams.
// MethodFailed below is for a well-formed request that cannot be carried out, and becomes
// rpc::serverError.
struct InvalidParams : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct MethodFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Json &paramsObject(const Json &params)
{
    if (!params.is_object())
        throw InvalidParams("Invalid params: expected an object");
    return params;
}

// The returned reference points into `params`, so it lasts only as long as that object.
// requireString() makes a copy for callers that need to keep or move the text.
const std::string &stringParam(const Json &params, const char *key)
{
    const Json &object = paramsObject(params);
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw InvalidParams(std::string("Invalid params: \"") + key + "\" must be a string");
    return it->get_ref<const std::string &>();
}

std::string requireString(const Json &params, const char *key)
{
    return stringParam(params, key);
}

// Missing or null gives 3000. The lookup does not check that `params` is an object, so callers
// first read a string parameter, which rejects anything else.
int timeoutParam(const Json &params)
{
    auto it = params.find("timeout_ms");
    if (it == params.end() || it->is_null())
        return 3000;
    if (!it->is_number())
        throw InvalidParams("Invalid params: \"timeout_ms\" must be a number");
    const double value = it->get<double>();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(value >= 1))
        throw InvalidParams("Invalid params: \"timeout_ms\" must be positive");
    // The cap comes before the cast, because converting a double beyond the range of int is
    // undefined: 1e300 becomes 60000, and 1.9 becomes 1.
    return static_cast<int>(std::min(value, 60000.0));
}

// Case is ignored, but the result has the one spelling that _mode and the mode events use:
// "GLOBAL" gives "Global". Any other word gives nullopt.
std::optional<std::string> canonicalMode(std::string mode)
{
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
    if (mode == "rule")
        return "Rule";
    if (mode == "global")
        return "Global";
    if (mode == "direct")
        return "Direct";
    return std::nullopt;
}

} // namespace

CoreService::CoreService(CoreOptions options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _systemProxy(_options.homeDir)
{
    // Only the interval is set here; startWithContent() starts the timer and stop() ends it.
    _trafficTimer.setInterval(1000);
    // Two at a time: further requests wait as text, not as half-built configurations.
    _convertPool.setMaxThreadCount(2);
    connect(&_trafficTimer, &QTimer::timeout, this, &CoreService::sendTraffic);
}

CoreService::~CoreService()
{
    // The sink captures `this`, so it is removed first; records written during the shutdown no
    // longer become events.
    CoreLog::setSink(nullptr);
    shutdown();
}

bool CoreService::start(const QString &path, std::string &error)
{
    // This has to come before the repairs below, which would otherwise take the desktop proxy and
    // routes away from a core that is still serving.
    if (RpcServer::endpointAnswers(path)) {
        error = "another core is already serving " + path.toStdString();
        return false;
    }
    // A crash may have left the desktop pointing at us, or the machine's traffic routed into a
    // TUN device that is gone; repair both before anyone can connect.
    _systemProxy.restore();
    TunRouting(_options.homeDir).remove();
    _server
        = std::make_unique<RpcServer>([this](const RpcRequest &request, ReplyPtr reply) { handle(request, reply); });
    // On failure the server is dropped again, which makes emitEvent() a no-op. The log sink is
    // installed only after this succeeds.
    if (!_server->listen(path, error)) {
        _server.reset();
        return false;
    }
    CoreLog::setSink([this](int level, const std::string &message) {
        emitEvent("event.log", Json {{"level", level}, {"message", message}});
    });
    logInfo("quorvane-core " + std::string(QUORVANE_CORE_VERSION) + " serving " + path.toStdString());
    return true;
}

void CoreService::shutdown()
{
    // Queued conversions are dropped; a running one ends within the converter's limits.
    _convertPool.clear();
    // A running task still uses `this` to post its answer, so it must end before any member goes
    // away. Answers already posted wait for the event loop; Qt discards them if the service is
    // destroyed first.
    _convertPool.waitForDone();
    // The server is still open at this point, so clients receive the "stopping" and "initialized"
    // events.
    if (_runtime)
        stop();
    // Repeated here because stop() does nothing when no configuration runs.
    _systemProxy.restore();
    TunRouting(_options.homeDir).remove();
    if (_server) {
        _server->close();
        _server.reset();
    }
}

void CoreService::setState(const std::string &state)
{
    // Setting the current state again sends no event, so clients see real changes only.
    if (state == _state)
        return;
    _state = state;
    emitEvent("event.stateUpdate", Json {{"state", state}});
}

void CoreService::emitEvent(const std::string &method, const Json &params)
{
    if (_server)
        _server->broadcast(method, params);
}

// Conversions and delay tests keep `reply` and answer after this function has returned; the other
// methods answer before it does. Exceptions are translated only for work done inside this call, so
// later failures have to be reported by the callbacks themselves.
void CoreService::handle(const RpcRequest &request, ReplyPtr reply)
{
    const std::string &m = request.method;
    const Json &params = request.params;
    try {
        if (m == "core.queryState") {
            reply->result(_state);
        } else if (m == "core.getVersion") {
            reply->result(Json {{"version", QUORVANE_CORE_VERSION}});
        } else if (m == "core.checkConfig") {
            // A configuration that fails the check is still a successful request: the message
            // travels in "error", where an empty string means that it passed.
            reply->result(Json {{"error", checkContent(params)}});
        } else if (m == "core.convert") {
            convert(params, reply);
        } else if (m == "core.startWithContent") {
            startWithContent(params, reply);
        } else if (m == "core.stop") {
            stop();
            reply->result(nullptr);
        } else if (m == "core.setMode") {
            const auto mode = canonicalMode(requireString(params, "mode"));
            if (!mode)
                throw InvalidParams("Invalid params: mode must be Rule, Global or Direct");
            // The runtime asks for the mode through hooks.mode, which returns this member, so a
            // switch needs no new runtime.
            _mode = *mode;
            logInfo("outbound mode: " + _mode);
            emitEvent("event.modeUpdate", Json {{"mode", _mode}});
            reply->result(nullptr);
        } else if (m == "core.queryMode") {
            reply->result(Json {{"modes", Json::array({"Rule", "Global", "Direct"})}, {"current", _mode}});
        } else if (m == "core.queryProxies") {
            reply->result(_runtime ? _runtime->queryProxies() : Json::array());
        } else if (m == "core.selectProxy") {
            const std::string group = requireString(params, "group_tag");
            const std::string outbound = requireString(params, "outbound_tag");
            if (!_runtime)
                throw MethodFailed("no configuration is running");
            // Without this translation an unsuitable group or outbound would reach the last
            // handler and be reported as an internal error.
            try {
                _runtime->selectProxy(group, outbound);
            } catch (const std::invalid_argument &e) {
                throw MethodFailed(e.what());
            }
            reply->result(nullptr);
        } else if (m == "core.testDelay") {
            testDelay(params, reply);
        } else if (m == "core.testGroupDelay") {
            testGroupDelay(params, reply);
        } else {
            reply->error(rpc::methodNotFound, "Method not found: " + m);
        }
    } catch (const InvalidParams &e) {
        reply->error(rpc::invalidParams, e.what());
    } catch (const MethodFailed &e) {
        reply->error(rpc::serverError, e.what());
    } catch (const std::exception &e) {
        // InvalidParams and MethodFailed derive from std::exception as well, so this handler must
        // stay last or it would catch them first.
        reply->error(rpc::internalError, std::string("Internal error: ") + e.what());
    }
}

void CoreService::startWithContent(const Json &params, ReplyPtr reply)
{
    const std::string content = requireString(params, "content");
    CoreConfig config;
    try {
        // Parsing comes before any change, so unusable content leaves the state, the listeners and
        // the running configuration as they were.
        config = parseConfig(content);
    } catch (const ConfigError &e) {
        throw MethodFailed(std::string("invalid configuration: ") + e.what());
    }

    // Needed for the failure path, which returns to "running" if a configuration was active, and
    // otherwise to "created" or "initialized".
    const std::string previous = _state;
    setState("starting");
    // The old configuration stops listening so the new one can take its ports; it comes back if
    // the new one fails.
    if (_runtime)
        _runtime->closeListeners();
    RuntimeHooks hooks;
    hooks.mode = [this] { return _mode; };
    hooks.connEvent = [this](const Json &event) { emitEvent("event.connEvent", event); };
    hooks.urlTest = [this](const Json &event) { emitEvent("event.urlTest", event); };
    // These values are copied out now because `config` is moved into the runtime a few lines
    // below.
    const int logLevel = config.logLevel;
    const bool logDisabled = config.logDisabled;
    const auto defaultMode = config.defaultMode;
    auto next = std::make_unique<Runtime>(std::move(config), hooks, _options.testUrl);
    next->setHomeDir(_options.homeDir);
    // The new configuration's log level applies from its own start on.
    const int previousLevel = CoreLog::level();
    const bool previousDisabled = CoreLog::disabled();
    CoreLog::setLevel(logLevel, logDisabled);
    std::string error;
    if (!next->listen(error)) {
        // The failed runtime is destroyed before the old one listens again, since both may want
        // the same ports.
        next.reset();
        CoreLog::setLevel(previousLevel, previousDisabled);
        if (_runtime) {
            std::string again;
            if (!_runtime->listen(again))
                logError("previous configuration could not listen again: " + again);
        }
        logError("start failed: " + error);
        setState(previous);
        throw MethodFailed("start failed: " + error);
    }

    std::unique_ptr<Runtime> old = std::move(_runtime);
    _runtime = std::move(next);
    // The old runtime is shut down only now, because until the new one listened it might have had
    // to take over again.
    if (old)
        old->shutdown();
    // A configuration without a default mode keeps the current one: after a switch to "Global", it
    // starts in "Global".
    if (defaultMode && *defaultMode != _mode) {
        _mode = *defaultMode;
        emitEvent("event.modeUpdate", Json {{"mode", _mode}});
    }
    // This reads the inbound from _runtime, so it must follow the swap above.
    applySystemProxy(old.get());
    old.reset();
    _runtime->startUrlTests();
    _trafficTimer.start();
    logInfo("configuration started");
    setState("running");
    reply->result(nullptr);
}

std::string CoreService::checkContent(const Json &params)
{
    const std::string &content = stringParam(params, "content");
    // A text that convert() produced and checked while building it is not checked a second time.
    return _checkedAnswers.take(content) ? std::string() : checkConfig(content);
}

void CoreService::convert(const Json &params, ReplyPtr reply)
{
    // Read before the task is queued, so a bad parameter still throws into handle(). Inside the
    // task, exceptions are caught and turned into a code and a text, since handle() is no longer
    // there to catch them.
    std::string content = requireString(params, "content");
    _convertPool.start([this, content = std::move(content), reply = std::move(reply)]() mutable {
        Json result;
        std::optional<std::string> checked; // a copy of an answer that passed the check
        int code = 0;
        std::string error;
        try {
            SingBoxAnswer answer = convertAndTell(content);
            // The copy is made before the next statement moves the text into the result.
            if (answer.checked)
                checked = answer.text;
            result = Json {{"json", std::move(answer.text)}};
        } catch (const ConvertError &e) {
            code = rpc::serverError;
            error = std::string("convert: ") + e.what();
        } catch (const std::exception &e) {
            code = rpc::internalError;
            error = std::string("Internal error: ") + e.what();
        }
        // Frees the input now, so that it does not take up memory while the answer waits for
        // delivery.
        content.clear();
        // The answer goes out on the service's thread, which owns the pipe; shutdown() waits for
        // this task, so the service is still there.
        QMetaObject::invokeMethod(
            this,
            [this, reply = std::move(reply), result = std::move(result), checked = std::move(checked), code,
                error = std::move(error)]() mutable {
                // Zero means success; both catch branches set a nonzero code.
                if (code) {
                    reply->error(code, error);
                    return;
                }
                if (checked)
                    _checkedAnswers.remember(std::move(*checked));
                reply->result(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void CoreService::applySystemProxy(const Runtime *)
{
    // When no inbound asks for the system proxy, an earlier setting is undone, for example after
    // switching to a configuration without one.
    const InboundConfig *in = _runtime ? _runtime->systemProxyInbound() : nullptr;
    if (!in) {
        _systemProxy.restore();
        return;
    }
    // A wildcard listen address is no destination for applications to connect to, so loopback
    // takes its place.
    QString host = QString::fromStdString(in->listen);
    if (host == u"0.0.0.0" || host == u"::")
        host = QStringLiteral("127.0.0.1");
    _systemProxy.apply(host, in->listenPort);
}

void CoreService::stop()
{
    // Stopping when nothing runs sends no events, and the client still gets a success reply.
    if (!_runtime)
        return;
    setState("stopping");
    _trafficTimer.stop();
    // The desktop lets go of the proxy before the listeners close, so applications are not left
    // pointing at a closed port.
    _systemProxy.restore();
    _runtime->shutdown();
    _runtime.reset();
    logInfo("configuration stopped");
    setState("initialized");
}

void CoreService::testDelay(const Json &params, ReplyPtr reply)
{
    const std::string tag = requireString(params, "tag");
    const int timeout = timeoutParam(params);
    if (!_runtime)
        throw MethodFailed("no configuration is running");
    if (!_runtime->router().find(tag))
        throw MethodFailed("outbound \"" + tag + "\" not found");
    // The tag may name a group, so the test runs on the outbound it resolves to, while the delay
    // is recorded under the requested tag.
    const OutboundConfig *leaf = _runtime->router().resolve(tag);
    if (!leaf)
        throw MethodFailed("outbound \"" + tag + "\" resolves to no outbound");
    // The configuration may be replaced or stopped during the test. The pointer then becomes null,
    // recording is skipped, and the client still gets its answer.
    QPointer<Runtime> runtime = _runtime.get();
    // The qualification is needed because the member function of the same name hides the free one.
    // A failed test is answered with a delay of -1, not with an error reply.
    refcore::testDelay(
        *leaf, _runtime->testUrlFor({}), timeout, this, [runtime, reply, tag](int delay, const std::string &error) {
            if (!error.empty())
                logWarn("delay test of " + tag + " failed: " + error);
            if (runtime)
                runtime->recordDelays({{tag, delay}});
            reply->result(Json {{"delay", delay}});
        });
}

void CoreService::testGroupDelay(const Json &params, ReplyPtr reply)
{
    const std::string tag = requireString(params, "group_tag");
    const int timeout = timeoutParam(params);
    if (!_runtime)
        throw MethodFailed("no configuration is running");
    const OutboundConfig *group = _runtime->router().find(tag);
    if (!group || !group->isGroup())
        throw MethodFailed("group \"" + tag + "\" not found");
    std::vector<GroupTarget> targets;
    for (const auto &member : group->members) {
        const OutboundConfig *leaf = _runtime->router().resolve(member);
        targets.push_back({member, leaf ? std::optional(*leaf) : std::nullopt});
    }
    QPointer<Runtime> runtime = _runtime.get();
    testMany(std::move(targets), _runtime->testUrlFor(tag), timeout, 16, this,
        [runtime, reply, tag](const std::map<std::string, int> &delays) {
            if (runtime)
                runtime->applyUrlTest(tag, delays);
            reply->result(measuredDelays(delays));
        });
}

void CoreService::sendTraffic()
{
    if (_runtime)
        emitEvent("event.trafficUpdate", _runtime->stats().toJson());
}

} // namespace quorvane::refcore
