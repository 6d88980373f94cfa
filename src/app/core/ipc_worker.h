#pragma once
// The core's JSON-RPC methods as typed operations, and its notifications as one callback.
// One JsonRpcClient per connection; a new connection starts its ids at 1 again.

#include "core/ipc/json_rpc_client.h"
#include "domain/proxy_group.h"
#include "utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

// Kinds passed to IpcWorker::onCallback, one per core notification method.
enum class CoreEventKind : int {
    log = 0, // "event.log": params as compact JSON (one core log record)
    urlTest = 1, // "event.urlTest": "" (params ignored)
    modeUpdate = 2, // "event.modeUpdate": the "mode" text, "" when absent
    connEvent = 3, // "event.connEvent": params as compact JSON
    stateUpdate = 4, // "event.stateUpdate": the "state" text, "" when absent
    trafficUpdate = 5, // "event.trafficUpdate": params as compact JSON (statistics)
};

class IpcWorker {
public:
    explicit IpcWorker(QString pipePath, JsonRpcTimings timings = {});
    ~IpcWorker();
    IpcWorker(const IpcWorker &) = delete;
    IpcWorker &operator=(const IpcWorker &) = delete;

    // Every core event, in arrival order, on the event loop: kind (CoreEventKind) and payload.
    // Events are dropped while unset.
    std::function<void(int kind, QString payload)> onCallback;
    // Raised when the core ended the connection (never after a local disconnect).
    std::function<void()> onDisconnected;

    const QString &pipePath() const { return _pipePath; }
    // A connected client exists: calls are sent.
    bool isConnected() const;

    // Disconnects an existing client first, then opens a new connection (bounded by the
    // client's connect timeout) and starts delivering events. Fails with the client's error;
    // the unconnected client then stays until the next connect or disconnect.
    QCoro::Task<> connect();
    // Stops events and closes the connection, waiting at most 3 seconds. Never fails.
    QCoro::Task<> disconnect();
    // Completes at once; the core is not contacted.
    QCoro::Task<> initCore(QString homeDir);

    // Each operation fails with StateError "IPC not connected" when no connected client exists,
    // and otherwise with the client's errors (timeout, JsonRpcException, connection lost).
    QCoro::Task<QString> getVersion();
    // "" when the configuration is valid; otherwise the core's message (an RPC error's message
    // is returned, not thrown).
    // Texts of many megabytes are encoded for the request on a worker thread.
    QCoro::Task<QString> checkConfig(QString content);
    // The same for a configuration already in UTF-8.
    QCoro::Task<QString> checkConfigUtf8(QByteArray content);
    // The sing-box JSON the core made of `content`; StateError
    // "core.convert returned no json result" without a non-empty "json" text.
    QCoro::Task<QString> _convertRpc(QString content);
    // The same in UTF-8 both ways.
    QCoro::Task<QByteArray> convertUtf8(QByteArray content);
    // The result as compact JSON; "{}" for null.
    QCoro::Task<QString> queryMode();
    QCoro::Task<ProxiesSnapshot> queryProxies();
    // The state text; "created" for null.
    QCoro::Task<QString> queryState();
    QCoro::Task<> selectProxy(QString group, QString outbound);
    // `mode` is the core name ("Rule", "Global", "Direct"), sent unchanged.
    QCoro::Task<> setMode(QString mode);
    QCoro::Task<> startCoreWithContent(QString content, QString ruleSetProxy);
    QCoro::Task<> stopCore();
    // The measured delay in milliseconds; -1 when the core gives none.
    QCoro::Task<qint64> testDelay(QString tag);
    QCoro::Task<ProxyDelays> testGroupDelay(QString tag);

    // The bound on a client's disconnect.
    static constexpr std::chrono::milliseconds disconnectBound {3000};

private:
    // {"content": text}; a large text is encoded on a worker thread.
    template <typename Text> QCoro::Task<Json> _contentParams(Text content);
    QCoro::Task<QString> _checkConfig(Json params);
    QCoro::Task<Json> _call(QString method, std::optional<Json> params = std::nullopt);
    // The same, with the result read into a record by `decoder`.
    QCoro::Task<std::any> _call(QString method, std::optional<Json> params, const ResultDecoder &decoder);
    void subscribeEvents();
    void cancelEvents();
    void deliver(CoreEventKind kind, const RpcNotification &notification);

    struct ClientDeleter {
        void operator()(JsonRpcClient *client) const;
    };

    QString _pipePath;
    JsonRpcTimings _timings;
    std::unique_ptr<JsonRpcClient, ClientDeleter> _client;
    std::vector<NotificationSubscription> _subscriptions;
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true); // expires with this worker
};

// The text of a "core.getVersion" answer: a text holding a JSON object with a "version" text
// gives that version, any other text itself; an object its "version" (or the object as JSON);
// null ""; anything else the value as JSON.
QString parseVersionJson(const Json &result);

} // namespace quorvane
