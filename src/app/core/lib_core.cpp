/*
 * Brings the core process up, talks to it through a replaceable worker, and copies what it reports
 * into observable values. init() tries to connect first and starts a process when that fails; from
 * then on operations go out through `_platform`, while events come back into
 * _handleWorkerCallback, which sets the values or starts a query. Work that replaces the worker or
 * the process runs inside _exclusive, one section at a time with the heartbeat stopped. A
 * coroutine may resume after the controller is destroyed, so a weak reference to `_alive`, taken
 * before an await, tells it whether members may still be touched.
 */
#include "core/lib_core.h"

#include "domain/log_entry.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <QDeadlineTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {
const QString running = u"running"_s;
} // namespace

// Contacts nothing: the service manager and worker come with init() or a restart, and these values
// stand until the core reports its own.
LibCore::LibCore(LibCoreTimings timings)
    : mode(u"rule"_s)
    , state(u"created"_s)
    , availableModes(QStringList {u"rule"_s, u"global"_s, u"direct"_s})
    , _timings(timings)
{ }

// Members are destroyed in reverse order of declaration and `_alive` is declared last, so it
// expires first: a coroutine resumed while the worker is torn down already finds the controller
// gone. Keep it last.
LibCore::~LibCore() = default;

ControllerGone::ControllerGone()
    : StateError(u"The core controller is gone"_s)
{ }

// Static and given the caller's own weak reference, because `this` must not be read after
// destruction. Inside a try with catch (...), ControllerGone is swallowed unless the handler
// checks again.
void LibCore::_throwIfGone(const std::weak_ptr<const bool> &alive)
{
    if (alive.expired())
        throw ControllerGone();
}

namespace {
LibCore *&instanceOverride()
{
    static LibCore *controller = nullptr;
    return controller;
}
} // namespace

// The override is looked up on each call; the process-wide controller is built by the first call
// that finds none set.
LibCore &LibCore::instance()
{
    if (LibCore *controller = instanceOverride())
        return *controller;
    static LibCore controller;
    return controller;
}

// The pointer is borrowed: pass null before that controller is destroyed, or instance() returns a
// dangling reference.
void LibCore::useInstance(LibCore *controller)
{
    instanceOverride() = controller;
}

// A section must not await init(), restart() or another method that comes back here: it would wait
// for its own end.
QCoro::Task<> LibCore::_exclusive(std::function<QCoro::Task<>()> action)
{
    const std::weak_ptr<const bool> alive = _alive;
    // A loop, because one completion can wake several waiters: the first to run takes the lock
    // again and the others must wait for the new one.
    while (_exclusiveLock) {
        const std::shared_ptr<Completion> current = _exclusiveLock;
        co_await current->wait();
        _throwIfGone(alive);
    }
    const auto lock = std::make_shared<Completion>();
    _exclusiveLock = lock;
    // Tells the heartbeat and the disconnect handler to leave the connection to this section.
    _busy = true;
    _stopHeartbeat();

    // The error is held back so that the lock is released on failure too; otherwise later sections
    // would wait forever.
    std::exception_ptr error;
    try {
        co_await action();
    } catch (...) {
        error = std::current_exception();
    }
    // From here only locals may be used; `lock` keeps the completion alive although
    // `_exclusiveLock` went with the controller.
    if (alive.expired()) {
        // Sections waiting in turn resume and end as this one does.
        lock->complete();
        std::rethrow_exception(error ? error : std::make_exception_ptr(ControllerGone()));
    }

    _busy = false;
    // Cleared before completing, so a waiter that resumes finds the lock free.
    _exclusiveLock.reset();
    lock->complete();
    // Also after a failure, since the next probe is what retries. It has no effect while `_ready`
    // is false.
    if (!_disposed)
        startHeartbeat();
    if (error)
        std::rethrow_exception(error);
}

// Returns false, not an error, when no attempt connects. The deadline is checked between steps and
// cuts neither a running attempt nor a pause. With the default timings and attempts that fail at
// once, they start near 0, 100, 300, 700, 1500, 3100, 6100 and 9100 ms; the next would come at
// 12100, past the 10000 ms deadline, so asking for 20 gives 8.
QCoro::Task<bool> LibCore::_connectWithRetry(int attempts)
{
    const std::weak_ptr<const bool> alive = _alive;
    const QDeadlineTimer deadline(_timings.connectDeadline);
    for (int attempt = 0; attempt < attempts && !deadline.hasExpired(); ++attempt) {
        bool connected = false;
        try {
            const std::shared_ptr<IpcWorker> worker = _worker;
            co_await worker->connect();
            connected = true;
        } catch (...) { }
        // Outside the try, whose handler would otherwise turn ControllerGone into one more failed
        // attempt.
        _throwIfGone(alive);
        if (connected)
            co_return true;
        if (attempt < attempts - 1 && !deadline.hasExpired()) {
            // 100, 200, 400, 800, 1600, then 3000 ms for every later attempt.
            const std::chrono::milliseconds doubled = _timings.backoffUnit * (1 << std::min(attempt, 20));
            // The sixth pause would be 100 * 32 = 3200 ms and is cut to 3000. Limiting the
            // exponent to 20 keeps the shift within int, and a cap below the unit yields to the
            // unit.
            const std::chrono::milliseconds pause = std::min(doubled, _timings.backoffCap);
            co_await delay(std::max(pause, _timings.backoffUnit));
            _throwIfGone(alive);
        }
    }
    co_return false;
}

QCoro::Task<> LibCore::init()
{
    co_await _exclusive([this] { return _init(); });
}

QCoro::Task<> LibCore::_init()
{
    _serviceManager = ServiceManager::create(Constants::homeDir());
    _worker = _newWorker();
    // Two attempts with one short pause find a core that is already running, before a new one is
    // started.
    bool connected = co_await _connectWithRetry(2);
    if (!connected)
        connected = co_await _startAndConnectWithFallback();
    if (!connected)
        throw StateError(u"Failed to connect to service process"_s);
    // Read from `_worker` again, because the fallback may have replaced it. `_ready` then lets
    // _exclusive start the heartbeat when this section ends.
    _platform = _worker;
    _ready = true;
    co_await syncKernelState();
    co_await LogFileWriter::init(Constants::homeDir() + u"/quorvane.log"_s);
}

QCoro::Task<> LibCore::initCore(QString homeDir)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    co_await worker->initCore(std::move(homeDir));
}

QCoro::Task<bool> LibCore::_startAndConnect()
{
    const bool ok1 = co_await _requireServiceManager().start();
    if (!ok1)
        co_return false;
    auto result = co_await _connectWithRetry(20);
    co_return result;
}

// Tries the manager's normal start first, then stops it and runs the core as a direct process.
// False means both ways failed.
QCoro::Task<bool> LibCore::_startAndConnectWithFallback()
{
    const bool ok2 = co_await _startAndConnect();
    if (ok2)
        co_return true;
    ServiceManager &manager = _requireServiceManager();
    co_await manager.stop();
    const bool ok3 = co_await manager._startDirectProcess();
    if (!ok3)
        co_return false;
    // A worker keeps the pipe path it was built with, so a new one is made to take the path the
    // manager gives now.
    co_await _rebindIpcWorker();
    const bool ok4 = co_await _connectWithRetry(10);
    if (!ok4)
        co_return false;
    writeLog(u"Fallback: started with built-in core (TUN unavailable)"_s, u"ipc"_s, LogLevel::info);
    co_return true;
}

// Leaves the new worker unconnected; the caller has to connect it. Calls already in flight hold
// the old worker through their own shared pointer.
QCoro::Task<> LibCore::_rebindIpcWorker()
{
    if (const std::shared_ptr<IpcWorker> old = _worker) {
        const std::weak_ptr<const bool> alive = _alive;
        try {
            co_await old->disconnect();
        } catch (...) { }
        _throwIfGone(alive);
    }
    // `_ready` waits for a connection through the new worker: a controller that never connected
    // (init failed, or a restart after it failed) must run no heartbeat, which would restart the
    // core (on a portable copy: an elevation prompt) every cycle.
    const std::shared_ptr<IpcWorker> worker = _newWorker();
    _worker = worker;
    _platform = worker;
}

std::shared_ptr<IpcWorker> LibCore::_newWorker()
{
    auto worker = std::make_shared<IpcWorker>(_requireServiceManager().ipcPath(), _timings.rpc);
    worker->onCallback = [this](int kind, const QString &payload) { _handleWorkerCallback(kind, payload); };
    worker->onDisconnected = [this] { _onIpcDisconnected(); };
    return worker;
}

// Returned by value so that callers keep the worker alive across their await, even if a rebind
// replaces it meanwhile.
std::shared_ptr<IpcWorker> LibCore::_requirePlatform() const
{
    if (!_platform)
        throw StateError(u"The core controller is not initialized"_s);
    return _platform;
}

ServiceManager &LibCore::_requireServiceManager()
{
    // A restart before any successful init still needs someone to bring the core up.
    if (!_serviceManager)
        _serviceManager = ServiceManager::create(Constants::homeDir());
    return *_serviceManager;
}

QCoro::Task<QString> LibCore::getVersion()
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->getVersion();
    co_return result;
}

QCoro::Task<QString> LibCore::checkConfig(QString content)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->checkConfig(std::move(content));
    co_return result;
}

QCoro::Task<QString> LibCore::convert(QString content)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->_convertRpc(std::move(content));
    co_return result;
}

QCoro::Task<QString> LibCore::checkConfigUtf8(QByteArray content)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->checkConfigUtf8(std::move(content));
    co_return result;
}

QCoro::Task<QByteArray> LibCore::convertUtf8(QByteArray content)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    auto result = co_await worker->convertUtf8(std::move(content));
    co_return result;
}

QCoro::Task<> LibCore::startCoreWithContent(QString content, QString ruleSetProxy)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    co_await worker->startCoreWithContent(std::move(content), std::move(ruleSetProxy));
}

QCoro::Task<> LibCore::stopCore()
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    // Only a running core is shown as stopping; a restart has already set "destroyed", which must
    // stay. The final state comes with the core's own event.
    if (state.peek() == running)
        state.set(u"stopping"_s);
    co_await worker->stopCore();
}

// Does not touch `mode`: the value follows when the core sends its mode event, in lower case.
QCoro::Task<> LibCore::setMode(QString newMode)
{
    const std::shared_ptr<IpcWorker> worker = _requirePlatform();
    co_await worker->setMode(std::move(newMode));
}

QCoro::Task<> LibCore::syncKernelState()
{
    const std::weak_ptr<const bool> alive = _alive;
    try {
        const std::shared_ptr<IpcWorker> worker = _requirePlatform();
        const QString answer = co_await worker->queryState();
        _throwIfGone(alive);
        state.set(answer);
        if (answer == running) {
            kernelStarted.set(true);
            _onKernelRunning();
        }
    } catch (...) {
        // The check in the try throws into this handler, so it is repeated here: ControllerGone is
        // the one error that leaves this method.
        _throwIfGone(alive);
        state.set(u"initialized"_s);
    }
}

void LibCore::clearStats()
{
    stats.set(std::nullopt);
}

void LibCore::_onKernelRunning()
{
    // Neither task is awaited, so the hook may run before groups and modes have arrived. Both log
    // their own failures, as no caller would see them.
    _queryAndUpdate();
    _fetchAvailableModes();
    if (!onKernelRunning)
        return;
    try {
        onKernelRunning();
    } catch (...) {
        writeLog(u"onKernelRunning failed: "_s + errorText(std::current_exception()), u"core"_s, LogLevel::warning);
    }
}

// For {"modes": ["Rule", "Global"], "current": "Rule"} this sets the list to rule, global and the
// mode to rule. An absent field leaves its value as it was.
QCoro::Task<> LibCore::_fetchAvailableModes()
{
    const std::weak_ptr<const bool> alive = _alive;
    try {
        const std::shared_ptr<IpcWorker> worker = _requirePlatform();
        const QString text = co_await worker->queryMode();
        if (alive.expired())
            co_return;
        const Json answer = expectObject(parseJson(text.toUtf8()), u"the mode answer"_s);
        const auto modes = answer.find("modes");
        if (modes != answer.end() && modes->is_array()) {
            // Collected first and published after the loop, so one name that is not a string
            // leaves both the list and the mode unchanged.
            QStringList names;
            for (const Json &name : *modes) {
                if (!name.is_string())
                    throw FormatException(u"Expected mode names to be strings, got "_s + jsonTypeName(name));
                names << toQString(name.get<std::string>()).toLower();
            }
            availableModes.set(names);
        }
        // The mode the core runs now: a new core process starts in its own default.
        const auto current = answer.find("current");
        if (current != answer.end() && current->is_string())
            mode.set(toQString(current->get<std::string>()).toLower());
    } catch (...) {
        writeLog(errorText(std::current_exception()), u"modes"_s, LogLevel::warning);
    }
}

void LibCore::_clearRuntimeState()
{
    // A group refresh still in flight belongs to the core that just went away: it must not publish.
    ++_queryGeneration;
    stats.set(std::nullopt);
    connectionCount.set(0);
    proxyGroups.set({});
    proxyDelays.clear();
    // A new core counts from zero, so the next report is measured against zero.
    _lastUp = 0;
    _lastDown = 0;
}

void LibCore::_handleWorkerCallback(int kind, const QString &payload)
{
    switch (static_cast<CoreEventKind>(kind)) {
    case CoreEventKind::log:
        if (const std::shared_ptr<LogFileWriter> writer = LogFileWriter::global()) {
            try {
                const LogEntry entry = LogEntry::fromJson(parseJson(payload.toUtf8()));
                writer->writeRecord(entry.level, entry.time, entry.message);
            } catch (...) {
                // A malformed record is skipped; the next one is handled as usual.
            }
        }
        break;
    case CoreEventKind::urlTest: _queryAndUpdate(); break;
    case CoreEventKind::modeUpdate: mode.set(payload.toLower()); break;
    case CoreEventKind::connEvent: break;
    case CoreEventKind::stateUpdate:
        // A repeated state is dropped, so "running" seen first by syncKernelState does not run the
        // hook again when the event follows.
        if (payload == state.peek())
            break;
        state.set(payload);
        if (payload == running) {
            kernelStarted.set(true);
            _onKernelRunning();
        } else {
            _clearRuntimeState();
        }
        break;
    case CoreEventKind::trafficUpdate: _handleTrafficUpdate(payload); break;
    }
}

void LibCore::_handleTrafficUpdate(const QString &payload)
{
    try {
        const CoreStats report = parseStatsJson(parseJson(payload.toUtf8()));
        // Rejected before anything is stored, so a bad report leaves the last totals alone.
        // std::clamp also needs its upper bound, the total, to be at least 0.
        if (report.uploadTotal < 0 || report.downloadTotal < 0)
            throw FormatException(u"Negative traffic totals: up="_s + QString::number(report.uploadTotal) + u" down="_s
                + QString::number(report.downloadTotal));
        // A core that restarted reports lower totals: its speeds count as 0, never negative.
        const qint64 upload = std::clamp(report.uploadTotal - _lastUp, qint64(0), report.uploadTotal);
        const qint64 download = std::clamp(report.downloadTotal - _lastDown, qint64(0), report.downloadTotal);
        _lastUp = report.uploadTotal;
        _lastDown = report.downloadTotal;
        stats.set(report.withSpeed(upload, download));
        connectionCount.set(report.connections);
    } catch (...) {
        writeLog(errorText(std::current_exception()), u"traffic"_s, LogLevel::warning);
    }
}

} // namespace quorvane
