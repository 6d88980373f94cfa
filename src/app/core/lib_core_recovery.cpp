// The controller's recovery: the heartbeat, the reaction to a lost pipe, reconnects that escalate
// to a new core process, and the restarts and shutdown users ask for.
#include "core/lib_core.h"

#include "utils/async.h"
#include "utils/errors.h"
#include "utils/log_file.h"

using namespace Qt::StringLiterals;

namespace quorvane {

void LibCore::startHeartbeat()
{
    // Until a first connection succeeded there is nothing to watch, and a failed probe would start
    // a core.
    if (!_ready)
        return;
    if (!_heartbeatTimer) {
        _heartbeatTimer = std::make_unique<QTimer>();
        QObject::connect(_heartbeatTimer.get(), &QTimer::timeout, _heartbeatTimer.get(), [this] { _heartbeatProbe(); });
    }
    // Starting a running timer begins its interval again, so repeated calls do not add up.
    _heartbeatTimer->start(_timings.heartbeatInterval);
}

void LibCore::_stopHeartbeat()
{
    if (_heartbeatTimer)
        _heartbeatTimer->stop();
}

QCoro::Task<> LibCore::_heartbeatProbe()
{
    // A section in progress owns the connection, and a slow probe must not overlap the next one.
    if (!_ready || _disposed || _busy || _exclusiveLock || _heartbeatInFlight)
        co_return;
    _heartbeatInFlight = true;
    const std::shared_ptr<IpcWorker> probed = _worker;
    const std::weak_ptr<const bool> alive = _alive;
    // Kept for later because a handler cannot contain co_await, and the disconnect below needs
    // one.
    std::exception_ptr failure;
    try {
        const std::shared_ptr<IpcWorker> worker = _requirePlatform();
        co_await withTimeout(worker->queryState(), _timings.heartbeatProbe, u"Future not completed"_s);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // A probe that failed while a section ran, or whose worker was replaced, says nothing about
    // the current connection.
    if (failure && !_disposed && !_busy && !_exclusiveLock && _worker == probed) {
        writeLog(u"IPC heartbeat failed: "_s + errorText(failure) + u", reconnecting"_s, u"ipc"_s, LogLevel::warning);
        _stopHeartbeat();
        if (probed) {
            try {
                co_await probed->disconnect();
            } catch (...) { }
        }
        if (alive.expired())
            co_return;
        // A local disconnect raises no onDisconnected, so the handler is called directly. It
        // starts the reconnect without waiting for it.
        _onIpcDisconnected();
    }
    _heartbeatInFlight = false;
}

void LibCore::_onIpcDisconnected()
{
    // Inside a section a lost pipe is part of the work, for example while the process is being
    // replaced; the section connects again itself.
    if (_disposed || _busy)
        return;
    state.set(u"destroyed"_s);
    _clearRuntimeState();
    _attemptReconnect();
}

QCoro::Task<> LibCore::_attemptReconnect()
{
    // Skips rather than queues: a section that holds the lock already deals with the connection.
    if (_disposed || _busy || _exclusiveLock)
        co_return;
    try {
        co_await _exclusive([this] { return _reconnect(); });
    } catch (...) {
        // _reconnect logs its own failures.
    }
}

// Escalates in two steps: one attempt to reach the same core, then a stop and a new process.
// onProcessReady runs only after the second step, since in the first the process was kept.
QCoro::Task<> LibCore::_reconnect()
{
    bool connected = false;
    try {
        connected = co_await _connectWithRetry(1);
    } catch (const ControllerGone &) {
        throw;
    } catch (...) { }
    // A hung core still accepts connections: only one that answers is kept.
    if (connected)
        connected = co_await _answers();
    if (connected) {
        co_await syncKernelState();
        co_return;
    }
    try {
        co_await _requireServiceManager().stop();
        const bool ok1 = co_await _startAndConnectWithFallback();
        if (!ok1) {
            // `_ready` is left as it was, so a controller that was ready gets its heartbeat back
            // when the section ends, and the next failed probe comes here again.
            writeLog(u"IPC reconnect failed, will retry on next heartbeat"_s, u"ipc"_s, LogLevel::error);
            co_return;
        }
        _ready = true;
        co_await syncKernelState();
        if (onProcessReady) {
            // The hook has its own handler: its failure is logged and the new connection stays.
            std::exception_ptr hookError;
            try {
                co_await onProcessReady();
            } catch (...) {
                hookError = std::current_exception();
            }
            if (hookError)
                writeLog(u"onProcessReady failed: "_s + errorText(hookError), u"ipc"_s, LogLevel::warning);
        }
    } catch (const ControllerGone &) {
        throw;
    } catch (...) {
        writeLog(u"IPC reconnect failed: "_s + errorText(std::current_exception()), u"ipc"_s, LogLevel::error);
    }
}

QCoro::Task<bool> LibCore::_answers()
{
    const std::shared_ptr<IpcWorker> worker = _worker;
    const std::weak_ptr<const bool> alive = _alive;
    std::exception_ptr failure;
    try {
        // The call's own bound, longer than the heartbeat's: a busy machine is not taken for a hung
        // core twice in a row.
        co_await worker->queryState();
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure is looked at, since the destruction of the controller may be what
    // ended the call.
    _throwIfGone(alive);
    if (!failure)
        co_return true;
    writeLog(u"The core accepts connections but does not answer ("_s + errorText(failure) + u"), replacing it"_s,
        u"ipc"_s, LogLevel::warning);
    try {
        co_await worker->disconnect();
    } catch (...) { }
    _throwIfGone(alive);
    co_return false;
}

// Waits for a running section instead of skipping, and passes a failure to the caller.
QCoro::Task<> LibCore::restart()
{
    co_await _exclusive([this] { return _restart(); });
}

QCoro::Task<> LibCore::_restart()
{
    // Set before stopCore(), which then does not show "stopping".
    state.set(u"destroyed"_s);
    _clearRuntimeState();
    try {
        // An error or a timeout is ignored, because the process is stopped through the manager
        // next. This also covers a restart before any successful init, where stopCore() throws at
        // once.
        co_await withTimeout(stopCore(), _timings.restartStopBound, u"Future not completed"_s);
    } catch (...) { }
    if (const std::shared_ptr<IpcWorker> worker = _worker)
        co_await worker->disconnect();
    ServiceManager &manager = _requireServiceManager();
    co_await manager.stop();
    co_await manager.isReady();
    // After the stop, so that the new worker takes the path the manager gives at this point.
    co_await _rebindIpcWorker();
    const bool ok2 = co_await _startAndConnectWithFallback();
    if (!ok2)
        throw StateError(u"Failed to connect to service process"_s);
    _ready = true;
    co_await syncKernelState();
    // Not caught here, unlike in _reconnect: a failing hook fails the restart, although the core
    // is connected.
    if (onProcessReady)
        co_await onProcessReady();
}

QCoro::Task<bool> LibCore::elevateService()
{
    bool result = false;
    // Sections return no value, so the answer is written through a pointer to a local, which lives
    // on in this suspended coroutine.
    co_await _exclusive([this, &result] { return _elevateService(&result); });
    co_return result;
}

// True means that the setup succeeded, not that a connection exists: the new worker is unconnected
// until a restart or the heartbeat's reconnect. After false the old worker stays disconnected, and
// a ready controller recovers the same way.
QCoro::Task<> LibCore::_elevateService(bool *result)
{
    if (const std::shared_ptr<IpcWorker> worker = _worker)
        co_await worker->disconnect();
    const bool ok3 = co_await _requireServiceManager().setup();
    if (!ok3) {
        *result = false;
        co_return;
    }
    co_await _rebindIpcWorker();
    *result = true;
}

QCoro::Task<> LibCore::uninstallServiceAndRestart()
{
    co_await _exclusive([this] { return _uninstallServiceAndRestart(); });
}

// Starts the direct process without trying the manager's normal start, as the service has just
// been removed. A failure to start or connect is thrown.
QCoro::Task<> LibCore::_uninstallServiceAndRestart()
{
    state.set(u"destroyed"_s);
    _clearRuntimeState();
    try {
        co_await stopCore();
    } catch (...) { }
    if (const std::shared_ptr<IpcWorker> worker = _worker)
        co_await worker->disconnect();
    ServiceManager &manager = _requireServiceManager();
    co_await manager.stop();
    co_await manager.uninstall();
    co_await _rebindIpcWorker();
    const bool ok4 = co_await manager._startDirectProcess();
    if (!ok4)
        throw StateError(u"Failed to start direct process"_s);
    const bool ok5 = co_await _connectWithRetry(10);
    if (!ok5)
        throw StateError(u"Failed to connect to service process"_s);
    _ready = true;
    co_await syncKernelState();
    if (onProcessReady)
        co_await onProcessReady();
}

// Leaving must not wait on a core that does not answer: past the bound, the process behind the
// app's pipe is ended by force (only this user's, never another core).
QCoro::Task<> LibCore::dispose()
{
    // Set first, so that the pipe closing during the stop starts no reconnect and a section that
    // ends meanwhile starts no heartbeat. The lock is not taken: exit does not wait for a running
    // section.
    _disposed = true;
    _stopHeartbeat();
    bool unanswered = false;
    try {
        co_await withTimeout(stopCore(), _timings.disposeStopBound, u"core.stop"_s);
    } catch (const TimeoutException &) {
        // Only a timeout leads to the forced stop; other errors, such as no worker being set, are
        // ignored. The flag carries the result out of the handler, where co_await is not allowed.
        unanswered = true;
    } catch (...) { }
    if (unanswered && _serviceManager) {
        writeLog(u"The core did not answer core.stop, stopping it by force"_s, u"ipc"_s, LogLevel::warning);
        try {
            co_await _serviceManager->forceStop();
        } catch (...) {
            writeLog(u"Forced stop failed: "_s + errorText(std::current_exception()), u"ipc"_s, LogLevel::warning);
        }
    }
    if (const std::shared_ptr<IpcWorker> worker = _worker)
        co_await worker->disconnect();
}

} // namespace quorvane
