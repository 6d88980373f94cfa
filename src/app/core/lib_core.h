#pragma once
// The process-wide core controller: brings the core up, keeps the connection alive, recovers
// from a lost pipe, and mirrors the core's state, mode, statistics and proxy groups in observable
// values. Everything else reaches the core through it.

#include "core/ipc/json_rpc_client.h"
#include "core/ipc_worker.h"
#include "core/proxy_delay_table.h"
#include "core/service_manager.h"
#include "domain/core_stats.h"
#include "domain/proxy_group.h"
#include "reactive/signal.h"
#include "utils/completion.h"
#include "utils/errors.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// The controller's waits; tests shorten them.
struct LibCoreTimings {
    std::chrono::milliseconds connectDeadline {10000}; // bound of one _connectWithRetry
    std::chrono::milliseconds backoffUnit {100}; // first pause between attempts, doubled each time
    std::chrono::milliseconds backoffCap {3000};
    std::chrono::milliseconds heartbeatInterval {10000};
    std::chrono::milliseconds heartbeatProbe {3000};
    std::chrono::milliseconds restartStopBound {5000};
    std::chrono::milliseconds disposeStopBound {1000}; // exit's wait for "core.stop" before a forced stop
    JsonRpcTimings rpc; // for the clients of the workers the controller creates
};

// Raised in the controller's own coroutines that resume after the controller was destroyed: they
// end there, touching nothing of it.
class ControllerGone : public StateError {
public:
    ControllerGone();
};

class LibCore {
public:
    explicit LibCore(LibCoreTimings timings = {});
    ~LibCore();
    LibCore(const LibCore &) = delete;
    LibCore &operator=(const LibCore &) = delete;

    // The process-wide controller, created on first use.
    static LibCore &instance();
    // Makes instance() return `controller` (tests with shortened waits); null restores the
    // process-wide one.
    static void useInstance(LibCore *controller);

    // Observable values.
    reactive::Signal<std::optional<CoreStats>> stats;
    reactive::Signal<qint64> connectionCount {0};
    reactive::Signal<QList<ProxyGroup>> proxyGroups;
    reactive::Signal<QMap<QString, QString>> selectedProxies; // group tag -> member tag
    ProxyDelayTable proxyDelays; // member tag -> milliseconds, changed in place
    reactive::Signal<QString> mode;
    reactive::Signal<QString> state;
    reactive::Signal<QStringList> availableModes;
    reactive::Signal<bool> kernelStarted {false};

    // Awaited after a reconnect, restart or service removal brought a new core process up.
    std::function<QCoro::Task<>()> onProcessReady;
    // Run each time the core is seen "running".
    std::function<void()> onKernelRunning;

    ServiceManager *serviceManager() const { return _serviceManager.get(); }
    bool isReady() const { return _ready; }
    // The current worker (tests compare identities).
    const IpcWorker *currentWorker() const { return _worker.get(); }

    // Life cycle.
    QCoro::Task<> init();
    QCoro::Task<> initCore(QString homeDir);
    void startHeartbeat();
    QCoro::Task<> restart();
    QCoro::Task<bool> elevateService();
    QCoro::Task<> uninstallServiceAndRestart();
    QCoro::Task<> dispose();

    // Core operations; failures pass to the caller.
    QCoro::Task<QString> getVersion();
    QCoro::Task<QString> checkConfig(QString content);
    QCoro::Task<QString> convert(QString content);
    // The same two with configurations in UTF-8 (a downloaded or stored file as it is).
    QCoro::Task<QString> checkConfigUtf8(QByteArray content);
    QCoro::Task<QByteArray> convertUtf8(QByteArray content);
    QCoro::Task<> startCoreWithContent(QString content, QString ruleSetProxy);
    QCoro::Task<> stopCore();
    QCoro::Task<> setMode(QString mode);
    // Mirrors the core's state; "initialized" when the query fails. Never fails.
    QCoro::Task<> syncKernelState();
    void clearStats();

    // Proxy groups and delays.
    QCoro::Task<> _queryAndUpdate();
    QCoro::Task<> selectProxy(QString group, QString outbound);
    QCoro::Task<qint64> testDelay(QString tag);
    QCoro::Task<ProxyDelays> testGroupDelay(QString tag);
    void updateProxyDelay(const QString &tag, qint64 delay);
    void updateProxyDelays(const ProxyDelays &delays);

    // The worker's event callback (kinds of CoreEventKind).
    void _handleWorkerCallback(int kind, const QString &payload);

private:
    // Work the controller started ends with it: every coroutine of it captures `_alive` before an
    // await and calls this after it.
    static void _throwIfGone(const std::weak_ptr<const bool> &alive);

    QCoro::Task<> _exclusive(std::function<QCoro::Task<>()> action);
    QCoro::Task<bool> _connectWithRetry(int attempts);
    QCoro::Task<> _init();
    QCoro::Task<bool> _startAndConnect();
    QCoro::Task<bool> _startAndConnectWithFallback();
    QCoro::Task<> _rebindIpcWorker();
    std::shared_ptr<IpcWorker> _newWorker();
    std::shared_ptr<IpcWorker> _requirePlatform() const;
    ServiceManager &_requireServiceManager();
    void _onKernelRunning();
    QCoro::Task<> _fetchAvailableModes();
    void _clearRuntimeState();
    void _handleTrafficUpdate(const QString &payload);

    // Recovery.
    QCoro::Task<> _heartbeatProbe();
    void _stopHeartbeat();
    void _onIpcDisconnected();
    QCoro::Task<> _attemptReconnect();
    QCoro::Task<> _reconnect();
    // Whether the connected core answers a call within the call's bound; disconnects when not.
    QCoro::Task<bool> _answers();
    QCoro::Task<> _restart();
    QCoro::Task<> _elevateService(bool *result);
    QCoro::Task<> _uninstallServiceAndRestart();

    LibCoreTimings _timings;
    std::shared_ptr<IpcWorker> _platform;
    bool _ready = false;
    std::shared_ptr<IpcWorker> _worker;
    std::unique_ptr<ServiceManager> _serviceManager;
    qint64 _lastUp = 0;
    qint64 _lastDown = 0;
    bool _busy = false;
    bool _disposed = false;
    std::shared_ptr<Completion> _exclusiveLock;
    std::unique_ptr<QTimer> _heartbeatTimer;
    bool _heartbeatInFlight = false;
    int _queryGeneration = 0;
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true); // expires with this controller
};

} // namespace quorvane
