#pragma once
// A scripted service manager for core controller tests: counts every call and answers with
// what the test sets, optionally after a pause. The test decides what "starting the core"
// does, typically letting a FakeCore listen again.

#include "core/service_manager.h"

#include <chrono>
#include <functional>

namespace quorvane::test {

class FakeServiceManager : public ServiceManager {
public:
    explicit FakeServiceManager(QString ipcPath);

    // Makes ServiceManager::create hand out a fresh FakeServiceManager, passed to `configure`
    // first; the returned pointer stays valid while the controller keeps the manager.
    static void install(std::function<void(FakeServiceManager &)> configure, FakeServiceManager **created);
    static void uninstallFactory();

    QString serviceBinaryPath() const override { return QString(); }
    QString ipcPath() const override { return _ipcPath; }
    QCoro::Task<bool> start() override;
    QCoro::Task<bool> stop() override;
    QCoro::Task<bool> setup() override;
    QCoro::Task<> uninstall() override;
    QCoro::Task<bool> isReady() override;
    QCoro::Task<bool> _startDirectProcess() override;
    QCoro::Task<> forceStop() override;
    QString manualSetupCommand() override { return manualCommand; }
    bool manualSetupStartsCore() override { return manualCommandStartsCore; }

    // What each call does and answers; unset answers are true (start false: nothing to start).
    std::function<bool()> onStart = [] { return false; };
    std::function<bool()> onStop = [] { return true; };
    std::function<bool()> onSetup = [] { return true; };
    std::function<bool()> onStartDirect = [] { return false; };
    std::function<bool()> onReady = [] { return true; }; // isReady: the service is installed
    std::function<void()> onForceStop = [] {};
    std::chrono::milliseconds startPause {0};
    QString manualCommand = QStringLiteral("sudo /opt/quorvane/quorvane-core service install --user someone");
    bool manualCommandStartsCore = false;

    int starts = 0;
    int stops = 0;
    int setups = 0;
    int uninstalls = 0;
    int readyChecks = 0;
    int directStarts = 0;
    int forceStops = 0;

private:
    QString _ipcPath;
};

} // namespace quorvane::test
