#pragma once
// Brings the core process up and down: as the system service when it is installed, otherwise as a
// direct process (elevated in a portable copy, so TUN mode works there too). Tells whether the
// core's pipe still answers. The core controller owns the single instance.

#include "domain/enums.h"
#include "platform/core_host.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

// The pauses and bounds of the service manager; tests shorten them.
struct ServiceManagerTimings {
    std::chrono::milliseconds probeTimeout {1000}; // one connection attempt to the pipe
    int ipcGoneRounds = 20; // waitForIpcGone: probes before giving up
    std::chrono::milliseconds ipcGonePause {500}; // waitForIpcGone: pause between probes
    std::chrono::milliseconds installerWait {100}; // one blocking wait on the installer process
    std::chrono::milliseconds installerPause {100}; // pause between two such waits
    std::chrono::milliseconds installerGiveUp {60000}; // the installer's bound
    std::chrono::milliseconds childPoll {10}; // how often a child's output is collected
};

// Whether a connection to the pipe at `path` opens within `timeout`.
using PipeProbe = std::function<QCoro::Task<bool>(QString path, std::chrono::milliseconds timeout)>;

// The probe through a QLocalSocket, the same socket the JSON-RPC client uses.
QCoro::Task<bool> probeLocalSocket(QString path, std::chrono::milliseconds timeout);

// Logging shared by the service manager's parts, with the tag "service".
struct ServiceManagerLogging {
    static void logMsg(const QString &message, LogLevel level = LogLevel::info);
    // "exit=" + code, then the trimmed error output (or else standard output), at most 300
    // characters plus "...".
    static QString procSummary(const platform::ProcessResult &result);
};

class ServiceManager : public ServiceManagerLogging {
public:
    using Factory = std::function<std::unique_ptr<ServiceManager>(const QString &homePath)>;

    ServiceManager(ServiceManagerTimings timings, PipeProbe probe);
    virtual ~ServiceManager();
    ServiceManager(const ServiceManager &) = delete;
    ServiceManager &operator=(const ServiceManager &) = delete;

    // The implementation for this platform, or what the factory set by setFactory makes.
    static std::unique_ptr<ServiceManager> create(const QString &homePath);
    // Replaces the factory behind create (tests); an empty factory restores the platform's.
    static void setFactory(Factory factory);

    // The core executable beside the program.
    virtual QString serviceBinaryPath() const = 0;
    // The core's pipe, the same in every mode.
    virtual QString ipcPath() const = 0;

    // Brings the core up in the mode that applies. True means a start was requested successfully,
    // not that the pipe answers yet.
    virtual QCoro::Task<bool> start() = 0;
    // Stops the core in whatever mode it runs and waits until its pipe is gone.
    virtual QCoro::Task<bool> stop() = 0;
    // Prepares the core for TUN mode (installs the service; nothing in a portable copy).
    virtual QCoro::Task<bool> setup() = 0;
    // Removes the service.
    virtual QCoro::Task<> uninstall() = 0;
    // Whether TUN-capable running is prepared.
    virtual QCoro::Task<bool> isReady() = 0;
    // Starts the plain (non-elevated) direct core process.
    virtual QCoro::Task<bool> _startDirectProcess() = 0;
    // Ends the process serving this app's pipe at once, when it is this user's; never any other.
    virtual QCoro::Task<> forceStop() = 0;
    // The command line the user can run in a terminal to prepare TUN mode by hand when setup()
    // cannot (no elevation prompt, no service manager); empty where there is none to offer.
    virtual QString manualSetupCommand() { return {}; }
    // Whether that command runs the core itself (to be started while the app's own core is not
    // running) rather than installing the service.
    virtual bool manualSetupStartsCore() { return false; }

    // Whether the pipe accepts a connection now (one probe, bounded by probeTimeout).
    virtual QCoro::Task<bool> isRunning();
    // Probes up to ipcGoneRounds times with ipcGonePause between; true once the pipe is gone.
    virtual QCoro::Task<bool> waitForIpcGone();

protected:
    const ServiceManagerTimings &timings() const { return _timings; }

private:
    ServiceManagerTimings _timings;
    PipeProbe _probe;
};

// The one implementation, written against the platform's core host. Three ways of running, chosen
// at each start: the installed service; a plain direct process in an installed copy; an elevated
// direct process in a portable copy.
class WindowsServiceManager : public ServiceManager {
public:
    WindowsServiceManager(QString homePath, std::shared_ptr<platform::CoreHost> host,
        ServiceManagerTimings timings = {}, PipeProbe probe = probeLocalSocket);
    ~WindowsServiceManager() override;

    const QString homePath;

    QString serviceBinaryPath() const override;
    QString ipcPath() const override;
    QCoro::Task<bool> start() override;
    QCoro::Task<bool> stop() override;
    QCoro::Task<bool> setup() override;
    QCoro::Task<> uninstall() override;
    QCoro::Task<bool> isReady() override;

    bool portable() const { return _portable; }
    bool elevatedDirect() const { return _elevatedDirect; }
    bool hasDirectProcess() const { return _process != nullptr; }

    QCoro::Task<bool> _startDirectProcess() override;
    QCoro::Task<> forceStop() override;
    QString manualSetupCommand() override;
    bool manualSetupStartsCore() override;

private:
    bool _detectPortable();
    // "service" and `action`, and what the platform adds to name the service's user and paths.
    std::vector<std::string> _serviceArguments(const std::string &action);
    // "ipc", "--home", the home path, and where the platform needs them the pipe's arguments.
    std::vector<std::string> _coreArguments();
    QCoro::Task<> _forceStop();
    QCoro::Task<platform::ProcessResult> _awaitChild(std::unique_ptr<platform::ChildProcess> child);
    QCoro::Task<bool> _waitForInstaller(platform::ProcessHandle &installer);
    QCoro::Task<bool> _waitForElevatedCore(platform::ProcessHandle &launch);

    std::shared_ptr<platform::CoreHost> _host;
    bool _portable;
    // TUN mode was asked for where no service can run (Linux without systemd): from then on starts
    // run the core elevated, as in a portable copy.
    bool _elevateDirectStarts = false;
    bool _elevatedDirect = false;
    std::unique_ptr<platform::ProcessHandle> _process;
};

} // namespace quorvane
