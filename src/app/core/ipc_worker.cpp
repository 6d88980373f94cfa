/*
 * Offers the core's operations as coroutines over one JSON-RPC client and passes the core's events
 * on through a single callback. connect() makes a new client and subscribes to the events once the
 * pipe is open; disconnect() takes the client out of the worker before it waits for the close.
 * Requests go through _call, which throws StateError without a connected client. Large texts are
 * encoded off the event loop first, and large proxy or conversion answers are read by decoders
 * straight into their records.
 */
#include "core/ipc_worker.h"

#include "utils/async.h"
#include "utils/errors.h"
#include "utils/log_file.h"
#include "utils/off_loop_task.h"

#include <simdjson.h>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

struct EventMethod {
    CoreEventKind kind;
    const char16_t *method;
};

// In subscription order.
constexpr std::array<EventMethod, 6> eventMethods {{
    {CoreEventKind::log, u"event.log"},
    {CoreEventKind::urlTest, u"event.urlTest"},
    {CoreEventKind::modeUpdate, u"event.modeUpdate"},
    {CoreEventKind::connEvent, u"event.connEvent"},
    {CoreEventKind::stateUpdate, u"event.stateUpdate"},
    {CoreEventKind::trafficUpdate, u"event.trafficUpdate"},
}};

// Absent params are written as JSON null, so the receiver cannot tell them from an explicit null.
QString compact(const std::optional<Json> &value)
{
    return toQString(toCompactJson(value ? *value : Json()));
}

// The text under `key` of an object (or absent) params; nullopt when the event is malformed.
std::optional<QString> textMember(const std::optional<Json> &params, const char *key)
{
    if (!params || params->is_null())
        return QString();
    if (!params->is_object())
        return std::nullopt;
    const auto it = params->find(key);
    if (it == params->end() || it->is_null())
        return QString();
    // A value of another type is malformed: {"mode": 5} gives nullopt, while {"mode": null} or a
    // missing "mode" gives an empty text that is still delivered.
    if (!it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string &>());
}

// "core.queryProxies" answers go straight into group records.
const ResultDecoder proxiesDecoder {
    [](const simdjson::dom::element &result) { return std::any(parseProxiesElement(result)); },
    [](const Json &result) { return std::any(parseProxiesJson(result)); },
};

// "core.convert" answers: the "json" text, as UTF-8 bytes or as a QString, made where the line is
// parsed (a subscription's configuration can be many megabytes).
[[noreturn]] void noConvertResult()
{
    // Both functions of the decoder fail through here, so that a line gives the same error
    // whichever path reads it.
    throw StateError(u"core.convert returned no json result"_s);
}

template <typename Text> Text textFromUtf8(std::string_view utf8)
{
    if constexpr (std::is_same_v<Text, QByteArray>)
        return QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size()));
    else
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

template <typename Text>
const ResultDecoder convertDecoder {
    [](const simdjson::dom::element &result) {
        // Checked before the conversion to an object below, which would throw simdjson's own error
        // instead of the StateError.
        if (!result.is_object())
            noConvertResult();
        std::optional<simdjson::dom::element> json; // the last one, as in the generic tree
        for (const auto field : simdjson::dom::object(result)) {
            if (field.key == "json")
                json = field.value;
        }
        // An empty text counts as no result, as on the generic path.
        if (!json || !json->is_string() || std::string_view(*json).empty())
            noConvertResult();
        // The view points into the parser's memory, which ends with readDecodedResponse, so the
        // text must be copied out here.
        return std::any(textFromUtf8<Text>(std::string_view(*json)));
    },
    [](const Json &result) {
        const auto json = result.find("json"); // end() for anything but an object
        if (!result.is_object() || json == result.end() || !json->is_string()
            || json->get_ref<const std::string &>().empty())
            noConvertResult();
        return std::any(textFromUtf8<Text>(json->get_ref<const std::string &>()));
    },
};

std::string toUtf8String(const QString &text)
{
    return text.toStdString();
}

// The bytes are taken as UTF-8 already and are not checked here.
std::string toUtf8String(const QByteArray &utf8)
{
    return utf8.toStdString();
}

// {"content": text}, built in place: a configuration can be many megabytes, not to be copied.
template <typename Text> Json contentParamsNow(const Text &content)
{
    Json params = Json::object();
    // The converted string is a temporary and moves into the tree, so the text is converted once
    // and not copied again.
    params["content"] = toUtf8String(content);
    return params;
}

// Elements of an initializer list are const, so each value is copied; this suits short members,
// while large texts go through contentParamsNow. A repeated key keeps its last value.
Json object(std::initializer_list<std::pair<std::string, Json>> members)
{
    Json result = Json::object();
    for (const auto &[key, value] : members)
        result[key] = value;
    return result;
}

} // namespace

void IpcWorker::ClientDeleter::operator()(JsonRpcClient *client) const
{
    // The client may be running one of its own handlers right now.
    client->deleteLater();
}

IpcWorker::IpcWorker(QString pipePath, JsonRpcTimings timings)
    : _pipePath(std::move(pipePath))
    , _timings(timings)
{ }

IpcWorker::~IpcWorker()
{
    // The listeners hold a bare pointer to this worker, so they go before anything else is taken
    // down.
    cancelEvents();
    if (_client) {
        // The deleter only schedules the deletion, so the client outlives the worker for a while;
        // its handler captures this worker and must not run any more.
        _client->onDisconnected = nullptr;
        _client->dispose();
    }
}

bool IpcWorker::isConnected() const
{
    return _client && _client->connected();
}

QCoro::Task<> IpcWorker::connect()
{
    if (_client)
        co_await disconnect();
    _client.reset(new JsonRpcClient(_pipePath, _timings));
    // Looks up the worker's own handler when the connection ends, so a handler set or replaced
    // after connect() is the one called.
    _client->onDisconnected = [this] {
        if (onDisconnected)
            onDisconnected();
    };
    JsonRpcClient *client = _client.get();
    // If this throws, _client stays set without event subscriptions, and the next connect()
    // disconnects it before making a new one.
    co_await client->connect();
    // A disconnect (or another connect) while this one was opening the pipe wins.
    if (_client.get() != client)
        throw StateError(u"Disconnected"_s);
    subscribeEvents();
}

QCoro::Task<> IpcWorker::disconnect()
{
    // Done first, so no event is delivered while the connection is closing.
    cancelEvents();
    if (!_client)
        co_return;
    // Forget the client first: a reconnect started meanwhile gets its own.
    std::unique_ptr<JsonRpcClient, ClientDeleter> client = std::move(_client);
    // A close that was asked for is not reported as a lost connection.
    client->onDisconnected = nullptr;
    // Whatever goes wrong while closing is logged and not passed on, so that dispose() below is
    // reached in every case.
    try {
        co_await withTimeout(client->disconnect(), disconnectBound, u"IPC disconnect"_s);
    } catch (...) {
        writeLog(u"IPC disconnect timed out: "_s + errorText(std::current_exception()), u"ipc"_s, LogLevel::warning);
    }
    client->dispose();
}

// Sends nothing and finishes at once; the directory is ignored.
QCoro::Task<> IpcWorker::initCore(QString homeDir)
{
    Q_UNUSED(homeDir);
    co_return;
}

void IpcWorker::subscribeEvents()
{
    _subscriptions.clear();
    for (const EventMethod &event : eventMethods) {
        const CoreEventKind kind = event.kind;
        auto stream = _client->notifications(QString::fromUtf16(event.method));
        // The kind is captured by value because the loop variable is gone when an event arrives.
        // The subscription holds its stream only weakly and does not keep it alive.
        _subscriptions.push_back(
            stream->listen([this, kind](const RpcNotification &notification) { deliver(kind, notification); }));
    }
}

void IpcWorker::cancelEvents()
{
    for (NotificationSubscription &subscription : _subscriptions)
        subscription.cancel();
    _subscriptions.clear();
}

void IpcWorker::deliver(CoreEventKind kind, const RpcNotification &notification)
{
    // Without a handler the event is dropped before any JSON is written out.
    if (!onCallback)
        return;
    QString payload;
    switch (kind) {
    case CoreEventKind::log:
    case CoreEventKind::connEvent:
    case CoreEventKind::trafficUpdate: payload = compact(notification.params); break;
    // Carries no payload: the handler gets the kind with an empty text, and the params are
    // ignored.
    case CoreEventKind::urlTest: break;
    case CoreEventKind::modeUpdate:
    case CoreEventKind::stateUpdate: {
        // Only the bare text is passed on: params {"mode": "abc"} give the payload abc, without
        // quotes or braces.
        auto text = textMember(notification.params, kind == CoreEventKind::modeUpdate ? "mode" : "state");
        if (!text)
            return; // malformed event: dropped
        payload = std::move(*text);
        break;
    }
    }
    onCallback(static_cast<int>(kind), payload);
}

QCoro::Task<Json> IpcWorker::_call(QString method, std::optional<Json> params)
{
    if (!isConnected())
        throw StateError(u"IPC not connected"_s);
    co_return co_await _client->call(std::move(method), std::move(params));
}

// The result holds whatever record type the decoder makes, and the caller must any_cast to exactly
// that type. The decoder is passed by reference through the whole call, so it should be a constant
// like those above.
QCoro::Task<std::any> IpcWorker::_call(QString method, std::optional<Json> params, const ResultDecoder &decoder)
{
    if (!isConnected())
        throw StateError(u"IPC not connected"_s);
    co_return co_await _client->call(std::move(method), std::move(params), decoder);
}

QCoro::Task<QString> IpcWorker::getVersion()
{
    const Json result = co_await _call(u"core.getVersion"_s);
    co_return parseVersionJson(result);
}

template <typename Text> QCoro::Task<Json> IpcWorker::_contentParams(Text content)
{
    // The size counts UTF-16 units for a QString but bytes for a QByteArray: 1000 two-byte
    // characters count as 1000 in the first and 2000 in the second.
    if (content.size() < _timings.offLoopBytes)
        co_return contentParamsNow(content);
    // This worker may go away while the text is encoded; the call then fails as unconnected.
    const std::weak_ptr<const bool> alive = _alive;
    // The text moves into the task, which then owns it and needs nothing from this worker while it
    // runs on another thread.
    auto encode = [content = std::move(content)] { return contentParamsNow(content); };
    Json params = co_await awaitOffLoop(std::move(encode));
    // No member may be touched between the wait and this check. The throw also stops the calling
    // coroutines, which would otherwise go on to use a worker that is gone.
    if (alive.expired())
        throw StateError(u"IPC not connected"_s);
    co_return params;
}

QCoro::Task<QString> IpcWorker::checkConfig(QString content)
{
    Json params = co_await _contentParams(std::move(content));
    QString answer = co_await _checkConfig(std::move(params));
    co_return answer;
}

QCoro::Task<QString> IpcWorker::checkConfigUtf8(QByteArray content)
{
    Json params = co_await _contentParams(std::move(content));
    QString answer = co_await _checkConfig(std::move(params));
    co_return answer;
}

// Gives the error as a text, empty when there is none. A JsonRpcException becomes that text too,
// while other failures, such as the StateError for a missing connection, reach the caller as
// exceptions.
QCoro::Task<QString> IpcWorker::_checkConfig(Json params)
{
    Json result;
    try {
        result = co_await _call(u"core.checkConfig"_s, std::move(params));
    } catch (const JsonRpcException &error) {
        co_return error.message();
    }
    // An answer that is no object, null included, counts as no error.
    if (!result.is_object())
        co_return QString();
    co_return optString(result, "error").value_or(QString());
}

QCoro::Task<QString> IpcWorker::_convertRpc(QString content)
{
    Json params = co_await _contentParams(std::move(content));
    // The decoder's type and the type in the cast below must stay the same, or any_cast throws.
    std::any text = co_await _call(u"core.convert"_s, std::move(params), convertDecoder<QString>);
    co_return std::any_cast<QString>(std::move(text));
}

QCoro::Task<QByteArray> IpcWorker::convertUtf8(QByteArray content)
{
    Json params = co_await _contentParams(std::move(content));
    std::any text = co_await _call(u"core.convert"_s, std::move(params), convertDecoder<QByteArray>);
    co_return std::any_cast<QByteArray>(std::move(text));
}

QCoro::Task<QString> IpcWorker::queryMode()
{
    const Json result = co_await _call(u"core.queryMode"_s);
    // A null answer becomes an empty object, so callers can parse the text as an object in that
    // case too.
    co_return result.is_null() ? u"{}"_s : toQString(toCompactJson(result));
}

QCoro::Task<ProxiesSnapshot> IpcWorker::queryProxies()
{
    // The decoder is the third argument, so the absent params have to be spelled out.
    std::any snapshot = co_await _call(u"core.queryProxies"_s, std::nullopt, proxiesDecoder);
    co_return std::any_cast<ProxiesSnapshot>(std::move(snapshot));
}

QCoro::Task<QString> IpcWorker::queryState()
{
    const Json result = co_await _call(u"core.queryState"_s);
    // A null answer stands for the state "created"; any other answer that is not a string is an
    // error.
    if (result.is_null())
        co_return u"created"_s;
    if (!result.is_string())
        throw FormatException(u"core.queryState returned "_s + jsonTypeName(result) + u" instead of a string"_s);
    co_return toQString(result.get_ref<const std::string &>());
}

QCoro::Task<> IpcWorker::selectProxy(QString group, QString outbound)
{
    Json params = object({{"group_tag", group.toStdString()}, {"outbound_tag", outbound.toStdString()}});
    co_await _call(u"core.selectProxy"_s, std::move(params));
}

QCoro::Task<> IpcWorker::setMode(QString mode)
{
    Json params = object({{"mode", mode.toStdString()}});
    co_await _call(u"core.setMode"_s, std::move(params));
}

QCoro::Task<> IpcWorker::startCoreWithContent(QString content, QString ruleSetProxy)
{
    Json params = co_await _contentParams(std::move(content));
    // Added to the object that already holds "content"; the key is sent even when the text is
    // empty.
    params["rule_set_proxy"] = ruleSetProxy.toStdString();
    co_await _call(u"core.startWithContent"_s, std::move(params));
}

QCoro::Task<> IpcWorker::stopCore()
{
    co_await _call(u"core.stop"_s);
}

QCoro::Task<qint64> IpcWorker::testDelay(QString tag)
{
    Json params = object({{"tag", tag.toStdString()}, {"timeout_ms", 3000}});
    const Json result = co_await _call(u"core.testDelay"_s, std::move(params));
    // -1 means no delay was given: {"delay": 42} gives 42, while {} or an answer that is no object
    // gives -1.
    if (!result.is_object())
        co_return -1;
    co_return optInt(result, "delay").value_or(-1);
}

QCoro::Task<ProxyDelays> IpcWorker::testGroupDelay(QString tag)
{
    Json params = object({{"group_tag", tag.toStdString()}, {"timeout_ms", 3000}});
    Json result = co_await _call(u"core.testGroupDelay"_s, std::move(params));
    // A group of tens of thousands of members: its answer is read, and released, off the loop.
    auto read = [answer = std::move(result)] { return parseGroupDelayJson(answer); };
    // Unlike _contentParams, nothing here uses the worker after the wait, so no check that it
    // still exists is needed.
    co_return co_await awaitOffLoop(std::move(read));
}

// Takes the version from the shapes an answer can have and falls back to the answer's own text
// instead of failing. The string {"version": "abc"} and the object of the same form both give abc;
// a plain string abc is returned as it is.
QString parseVersionJson(const Json &result)
{
    if (result.is_string()) {
        const QString text = toQString(result.get_ref<const std::string &>());
        try {
            // Text that is valid JSON but no object, such as a bare number, also falls through to
            // the whole string.
            const Json parsed = parseJson(result.get_ref<const std::string &>());
            if (parsed.is_object()) {
                const auto version = parsed.find("version");
                if (version != parsed.end() && version->is_string())
                    return toQString(version->get_ref<const std::string &>());
            }
        } catch (const FormatException &) { }
        return text;
    }
    if (result.is_object()) {
        const auto version = result.find("version");
        if (version != result.end() && version->is_string())
            return toQString(version->get_ref<const std::string &>());
        // Without a "version" the whole object is returned as JSON text; a "version" that is no
        // string is written as JSON, so 5 gives the text 5.
        if (version == result.end())
            return toQString(toCompactJson(result));
        return toQString(toCompactJson(*version));
    }
    if (result.is_null())
        return QString();
    return toQString(toCompactJson(result));
}

} // namespace quorvane
