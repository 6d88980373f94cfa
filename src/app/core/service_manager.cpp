#include "core/service_manager.h"

#include "platform/pipe_path.h"
#include "platform/process_text.h"
#include "utils/async.h"
#include "utils/log_file.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

ServiceManager::Factory &factoryOverride()
{
    static ServiceManager::Factory factory;
    return factory;
}

bool isUninstaller(const std::string &name)
{
    return name.starts_with("unins") && name.ends_with(".exe");
}

} // namespace

void ServiceManagerLogging::logMsg(const QString &message, LogLevel level)
{
    writeLog(message, u"service"_s, level);
}

QString ServiceManagerLogging::procSummary(const platform::ProcessResult &result)
{
    return QString::fromStdString(platform::processSummary(result));
}

ServiceManager::ServiceManager(ServiceManagerTimings timings, PipeProbe probe)
    : _timings(timings)
    , _probe(std::move(probe))
{ }

ServiceManager::~ServiceManager() = default;

std::unique_ptr<ServiceManager> ServiceManager::create(const QString &homePath)
{
    if (const Factory &factory = factoryOverride())
        return factory(homePath);
    return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost());
}

void ServiceManager::setFactory(Factory factory)
{
    factoryOverride() = std::move(factory);
}

QCoro::Task<bool> ServiceManager::isRunning()
{
    try {
        const QString path = ipcPath();
        co_return co_await _probe(path, _timings.probeTimeout);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ServiceManager::waitForIpcGone()
{
    for (int round = 0; round < _timings.ipcGoneRounds; ++round) {
        const bool stillRunning = co_await isRunning();
        if (!stillRunning)
            co_return true;
        co_await delay(_timings.ipcGonePause);
    }
    co_return false;
}

WindowsServiceManager::WindowsServiceManager(
    QString homePath, std::shared_ptr<platform::CoreHost> host, ServiceManagerTimings timings, PipeProbe probe)
    : ServiceManager(timings, std::move(probe))
    , homePath(std::move(homePath))
    , _host(std::move(host))
    , _portable(_detectPortable())
{ }

WindowsServiceManager::~WindowsServiceManager() = default;

QString WindowsServiceManager::serviceBinaryPath() const
{
    return QString::fromStdString(_host->coreExecutable());
}

QString WindowsServiceManager::ipcPath() const
{
    return QString::fromStdString(platform::corePipePath());
}

// Windows: an uninstaller ("unins*.exe", case-sensitive) beside the program marks an installed
// copy. Where the platform names a marker file instead (Linux: "portable"), that file marks a
// portable copy. A directory that cannot be listed counts as portable.
bool WindowsServiceManager::_detectPortable()
{
    const auto names = _host->listProgramDirectory();
    if (!names)
        return true;
    if (const std::string marker = _host->portableMarker(); !marker.empty())
        return std::ranges::find(*names, marker) != names->end();
    return std::ranges::none_of(*names, isUninstaller);
}

std::vector<std::string> WindowsServiceManager::_coreArguments()
{
    // Each argument stays one argument: no quotes are added around the home path.
    std::vector<std::string> arguments {"ipc", "--home", homePath.toStdString()};
    for (std::string &argument : _host->corePipeArguments(ipcPath().toStdString()))
        arguments.push_back(std::move(argument));
    return arguments;
}

std::vector<std::string> WindowsServiceManager::_serviceArguments(const std::string &action)
{
    std::vector<std::string> arguments {"service", action};
    for (std::string &argument : _host->serviceArguments(homePath.toStdString(), ipcPath().toStdString()))
        arguments.push_back(std::move(argument));
    return arguments;
}

// A portable copy, or a system that cannot run the service, needs the core itself started with
// the rights; otherwise the service is to be installed.
bool WindowsServiceManager::manualSetupStartsCore()
{
    return _portable || !_host->serviceSupported();
}

QString WindowsServiceManager::manualSetupCommand()
{
    const platform::Command command {
        _host->coreExecutable(), manualSetupStartsCore() ? _coreArguments() : _serviceArguments("install")};
    return QString::fromStdString(_host->manualElevationText(command));
}

QCoro::Task<bool> WindowsServiceManager::start()
{
    auto service = _host->openService(platform::kServiceAccessStart);
    if (!service) {
        if (!_portable && !_elevateDirectStarts)
            co_return co_await _startDirectProcess();
        auto launch = _host->runas({_host->coreExecutable(), _coreArguments()});
        if (!launch)
            co_return false;
        if (_host->elevationPromptIsAsynchronous()) {
            const bool serving = co_await _waitForElevatedCore(*launch);
            if (!serving)
                co_return false;
        }
        // The elevated core runs on its own; its handle is closed at once.
        _elevatedDirect = true;
        co_return true;
    }
    const std::uint32_t error = service->start();
    service.reset();
    if (error == 0 || error == platform::kErrorServiceAlreadyRunning)
        co_return true;
    logMsg(u"StartService failed: error="_s + QString::number(error), LogLevel::error);
    co_return false;
}

QCoro::Task<bool> WindowsServiceManager::_startDirectProcess()
{
    try {
        const platform::Command command {_host->coreExecutable(), _coreArguments()};
        _process = _host->startDetached(command);
        co_return true;
    } catch (const std::exception &error) {
        logMsg(u"_startDirectProcess failed: "_s + QString::fromUtf8(error.what()), LogLevel::error);
        co_return false;
    }
}

QCoro::Task<platform::ProcessResult> WindowsServiceManager::_awaitChild(std::unique_ptr<platform::ChildProcess> child)
{
    for (;;) {
        if (auto result = child->poll())
            co_return std::move(*result);
        co_await delay(timings().childPoll);
    }
}

// Stops only the process behind this app's pipe. A failure to launch the forced stop passes on to
// the caller.
QCoro::Task<> WindowsServiceManager::_forceStop()
{
    auto child = _host->forceStopCore(ipcPath().toStdString());
    const platform::ProcessResult result = co_await _awaitChild(std::move(child));
    logMsg(u"forced stop: "_s + procSummary(result), result.exitCode == 0 ? LogLevel::info : LogLevel::warning);
}

QCoro::Task<> WindowsServiceManager::forceStop()
{
    co_await _forceStop();
}

QCoro::Task<bool> WindowsServiceManager::stop()
{
    if (auto service = _host->openService(platform::kServiceAccessStop)) {
        service->controlStop();
        service.reset();
        const bool pipeGone = co_await waitForIpcGone();
        if (!pipeGone) {
            logMsg(u"Service stop timeout, force killing quorvane-core.exe"_s, LogLevel::warning);
            co_await _forceStop();
            const bool pipeGoneAfterForce = co_await waitForIpcGone();
            if (!pipeGoneAfterForce)
                logMsg(u"IPC still reachable after force kill"_s, LogLevel::warning);
        }
        co_return true;
    }

    if (_process) {
        _process->terminate();
        _process.reset();
    }
    const bool goneAfterTerminate = co_await waitForIpcGone();
    if (goneAfterTerminate) {
        _elevatedDirect = false;
        co_return true;
    }
    logMsg(u"Direct process still alive, force killing quorvane-core.exe"_s, LogLevel::warning);
    co_await _forceStop();
    const bool goneAfterForce = co_await waitForIpcGone();
    if (goneAfterForce) {
        _elevatedDirect = false;
        co_return true;
    }
    if (_elevatedDirect) {
        // A core started with administrator rights can only be stopped with them.
        if (const auto command = _host->elevatedForceStopCommand(ipcPath().toStdString()))
            _host->runas(*command);
        const bool goneAfterElevatedKill = co_await waitForIpcGone();
        if (goneAfterElevatedKill) {
            _elevatedDirect = false;
            co_return true;
        }
    }
    logMsg(u"IPC still reachable after force kill"_s, LogLevel::error);
    co_return false;
}

QCoro::Task<bool> WindowsServiceManager::setup()
{
    co_await stop();
    if (_portable || !_host->serviceSupported()) {
        // The next start runs an elevated direct process instead, if one can be started at all.
        if (!_host->canElevate()) {
            logMsg(u"no elevation prompt is available to start the core with the rights TUN mode needs"_s,
                LogLevel::error);
            co_return false;
        }
        if (!_portable) {
            logMsg(u"this system has no service manager: the core is started with the rights at each start"_s);
            _elevateDirectStarts = true;
        }
        co_return true;
    }
    const platform::Command command {_host->coreExecutable(), _serviceArguments("install")};
    auto installer = _host->runas(command);
    if (!installer) {
        logMsg(u"ShellExecuteEx runas failed"_s, LogLevel::error);
        co_return false;
    }
    const bool exited = co_await _waitForInstaller(*installer);
    installer.reset();
    if (!exited)
        co_return false;
    co_return co_await isReady();
}

// Blocks the loop for at most one installerWait at a time, pausing without blocking between.
QCoro::Task<bool> WindowsServiceManager::_waitForInstaller(platform::ProcessHandle &installer)
{
    const auto began = std::chrono::steady_clock::now();
    while (installer.wait(timings().installerWait) == platform::WaitResult::timeout) {
        if (std::chrono::steady_clock::now() - began > timings().installerGiveUp) {
            logMsg(u"Service installer did not exit within 60s, giving up"_s, LogLevel::error);
            co_return false;
        }
        co_await delay(timings().installerPause);
    }
    co_return true;
}

// Where the prompt is answered after the launch returned, the start counts once the core answers
// on the pipe: the user may take longer to answer than the controller waits for a connection. A
// launch that ends first was declined (or no agent asked). Bounded like the installer.
QCoro::Task<bool> WindowsServiceManager::_waitForElevatedCore(platform::ProcessHandle &launch)
{
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        const bool serving = co_await isRunning();
        if (serving)
            co_return true;
        if (launch.wait(timings().installerWait) == platform::WaitResult::exited) {
            logMsg(u"the elevated core did not start: the authorization was declined or no agent asked"_s,
                LogLevel::warning);
            co_return false;
        }
        if (std::chrono::steady_clock::now() - began > timings().installerGiveUp) {
            logMsg(u"the elevated core did not answer within 60s, giving up"_s, LogLevel::error);
            co_return false;
        }
        co_await delay(timings().installerPause);
    }
}

QCoro::Task<> WindowsServiceManager::uninstall()
{
    if (_portable)
        co_return;
    _elevateDirectStarts = false;
    co_await stop();
    const bool ready = co_await isReady();
    if (!ready)
        co_return;
    // A failure to launch the uninstaller passes on to the caller.
    const platform::Command command {_host->coreExecutable(), _serviceArguments("uninstall")};
    auto child = _host->startChild(_host->elevatedChildCommand(command));
    const platform::ProcessResult result = co_await _awaitChild(std::move(child));
    if (result.exitCode != 0)
        logMsg(u"Windows service uninstall failed: "_s + procSummary(result), LogLevel::warning);
}

// An installed service serves TUN mode in any copy (it is what start uses first); without it the
// copy is ready once an elevated direct core was started (portable, or no service manager). So is a core the user
// started with the rights by hand, as the failed setup told them to, and a core this app starts
// while it has the rights itself.
QCoro::Task<bool> WindowsServiceManager::isReady()
{
    if (_elevatedDirect || _host->startedCoreHasRights())
        co_return true;
    if (_host->openService(platform::kServiceAccessQuery) != nullptr)
        co_return true;
    co_return _host->elevatedCoreServes(ipcPath().toStdString());
}

} // namespace quorvane
