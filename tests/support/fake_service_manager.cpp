/*
 * Counts each asynchronous call in a public counter and then answers through the matching
 * callback, so a test can change an answer between calls. The base class gets a probe that always
 * says no, because readiness comes from the callbacks and not from a pipe.
 */
#include "support/fake_service_manager.h"

#include "platform/pipe_path.h"
#include "utils/async.h"

namespace quorvane::test {

namespace {
QCoro::Task<bool> neverRunning(QString, std::chrono::milliseconds)
{
    co_return false;
}
} // namespace

FakeServiceManager::FakeServiceManager(QString ipcPath)
    : ServiceManager(ServiceManagerTimings {}, neverRunning)
    , _ipcPath(std::move(ipcPath))
{ }

void FakeServiceManager::install(std::function<void(FakeServiceManager &)> configure, FakeServiceManager **created)
{
    // `created` is captured as a pointer and written on every creation, so the variable behind it
    // must live until the factory is removed. `configure` runs before the manager is handed over.
    ServiceManager::setFactory([configure, created](const QString &) -> std::unique_ptr<ServiceManager> {
        auto manager = std::make_unique<FakeServiceManager>(QString::fromStdString(platform::corePipePath()));
        if (configure)
            configure(*manager);
        *created = manager.get();
        return manager;
    });
}

void FakeServiceManager::uninstallFactory()
{
    ServiceManager::setFactory({});
}

QCoro::Task<bool> FakeServiceManager::start()
{
    ++starts;
    // The call is already counted during the pause, and `onStart` runs after it.
    if (startPause.count() > 0)
        co_await delay(startPause);
    co_return onStart();
}

QCoro::Task<bool> FakeServiceManager::stop()
{
    ++stops;
    co_return onStop();
}

QCoro::Task<bool> FakeServiceManager::setup()
{
    ++setups;
    co_return onSetup();
}

QCoro::Task<> FakeServiceManager::uninstall()
{
    ++uninstalls;
    co_return;
}

QCoro::Task<bool> FakeServiceManager::isReady()
{
    ++readyChecks;
    co_return onReady();
}

QCoro::Task<bool> FakeServiceManager::_startDirectProcess()
{
    ++directStarts;
    co_return onStartDirect();
}

QCoro::Task<> FakeServiceManager::forceStop()
{
    ++forceStops;
    onForceStop();
    co_return;
}

} // namespace quorvane::test
