#pragma once
// What the service manager needs from the operating system to run the core: the service
// manager of the system, elevated and plain process launches, the forced stop of the core and the
// program's own directory. Plain C++ (no Qt) so the Windows implementation builds alone.
//
// Windows (win32/): the Service Control Manager, ShellExecuteExW "runas", CreateProcessW and
// "taskkill". Linux (linux/): the user's instance of a systemd template unit driven through
// systemctl, pkexec, posix_spawn and signals to the process that serves the core's socket. Tests use a scripted fake
// (tests/support/fake_core_host.h).

#include "platform/system_error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The service the core installs, and the access rights the callers ask for.
inline constexpr const char *kServiceName = "QuorvaneService";
inline constexpr std::uint32_t kServiceAccessStart = 0x14; // SERVICE_START | SERVICE_QUERY_STATUS
inline constexpr std::uint32_t kServiceAccessStop = 0x24; // SERVICE_STOP | SERVICE_QUERY_STATUS
inline constexpr std::uint32_t kServiceAccessQuery = 0x4; // SERVICE_QUERY_STATUS
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;

// The service's state as QueryServiceStatus reports it.
enum class ServiceState { unknown = 0, stopped = 1, startPending = 2, stopPending = 3, running = 4 };

// An open service; the handle is closed when this object is destroyed.
class ServiceHandle {
public:
    virtual ~ServiceHandle() = default;
    // Starts the service without arguments: 0 on success, otherwise the system's error number
    // (kErrorServiceAlreadyRunning when it runs already).
    virtual std::uint32_t start() = 0;
    // Asks the service to stop; true when the request was accepted.
    virtual bool controlStop() = 0;
    virtual ServiceState queryState() = 0;
};

enum class WaitResult { exited, timeout, failed };

// A started process. Dropping the handle closes it without waiting; the process keeps running.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // Waits at most `timeout` for the process to end (blocks the calling thread that long).
    virtual WaitResult wait(std::chrono::milliseconds timeout) = 0;
    // Ends the process now.
    virtual void terminate() = 0;
};

struct ProcessResult {
    int exitCode = 0;
    std::string out; // standard output as it came (UTF-8 expected)
    std::string err; // standard error
};

// A child process whose output is collected; poll() never blocks.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Collects the output produced so far; returns the result once the process has ended.
    virtual std::optional<ProcessResult> poll() = 0;
};

// A file to launch with its arguments (each argument is one element, quoting is the launcher's job).
struct Command {
    std::string file;
    std::vector<std::string> arguments;
};

class CoreHost {
public:
    virtual ~CoreHost() = default;

    // The directory that holds the running program (and the core beside it).
    virtual std::string programDirectory() = 0;
    // The core executable beside the program ("quorvane-core.exe" on Windows).
    virtual std::string coreExecutable() = 0;
    // The names of the entries of the program directory, one level deep; none when it cannot be
    // listed.
    virtual std::optional<std::vector<std::string>> listProgramDirectory() = 0;
    // The name whose presence beside the program marks a portable copy; empty when instead an
    // uninstaller ("unins*.exe") marks an installed copy.
    virtual std::string portableMarker() = 0;

    // Opens the core's service with `access`; none when the service manager cannot be reached or
    // the service does not exist or cannot be opened.
    virtual std::unique_ptr<ServiceHandle> openService(std::uint32_t access) = 0;

    // Starts `command` with administrator rights; none when the launch failed or was declined.
    virtual std::unique_ptr<ProcessHandle> runas(const Command &command) = 0;
    // Starts `command` detached: no shared console or standard streams; it outlives the app.
    // Throws SystemError when it cannot be started.
    virtual std::unique_ptr<ProcessHandle> startDetached(const Command &command) = 0;
    // Starts `command` as an ordinary child whose output is collected. Throws SystemError when it
    // cannot be started.
    virtual std::unique_ptr<ChildProcess> startChild(const Command &command) = 0;

    // The arguments that name the pipe a core process is to serve, added to its "ipc" command.
    // Windows: none, the pipe's name is fixed. Linux: "--pipe" and the socket path, because the
    // elevated launch (pkexec) clears the environment the core would find the runtime directory in.
    virtual std::vector<std::string> corePipeArguments(const std::string &pipePath) = 0;

    // The forced stop of the core serving `pipePath`: a child to await. Linux: SIGKILL to the
    // process behind that socket, only when it belongs to this user. Windows: "taskkill /F /IM
    // quorvane-core.exe". Throws SystemError when it cannot be launched.
    virtual std::unique_ptr<ChildProcess> forceStopCore(const std::string &pipePath) = 0;
    // The same stop run with administrator rights, for a core that was started elevated; none when
    // no elevated core serves `pipePath`.
    virtual std::optional<Command> elevatedForceStopCommand(const std::string &pipePath) = 0;

    // The defaults below are the Windows answers; the Linux host gives its own.

    // Whether this system can run the core as a service at all (Linux: systemd runs).
    virtual bool serviceSupported() { return true; }
    // Whether an elevated launch can be tried at all (Linux: pkexec is installed).
    virtual bool canElevate() { return true; }
    // Whether runas returns before the user answered the elevation prompt. Windows: no, the launch
    // waits for the answer. Linux: yes, pkexec asks while its process already runs, and ends
    // without starting anything when the answer is no or no agent asks.
    virtual bool elevationPromptIsAsynchronous() { return false; }
    // What "service install" and "service uninstall" add to name the service's user and what it
    // serves. Windows: nothing. Linux: "--user" and this user's name, "--home" and `homePath`,
    // "--pipe" and `pipePath`.
    virtual std::vector<std::string> serviceArguments(const std::string &, const std::string &) { return {}; }
    // The command that runs `command` with administrator rights as a child whose output is
    // collected, for "service uninstall". Windows: `command` itself (the core removes its service
    // with its own rights). Linux: `command` through pkexec.
    virtual Command elevatedChildCommand(const Command &command) { return command; }
    // The line a user types in a terminal to run `command` with administrator rights; empty where
    // the platform has none to offer.
    virtual std::string manualElevationText(const Command &) { return {}; }
    // Whether the process serving `pipePath` runs with administrator rights that this app lacks
    // (a core started elevated by hand).
    virtual bool elevatedCoreServes(const std::string &) { return false; }
    // Whether a core this app starts itself already gets the rights TUN mode needs (the app runs
    // with them), so that no elevation is asked for.
    virtual bool startedCoreHasRights() { return false; }
};

// The implementation for this operating system. `programDirectory` overrides where the program
// (and so the core) lies; empty means the directory of the running executable.
std::unique_ptr<CoreHost> createCoreHost(const std::string &programDirectory = {});

// The resolved path of the running executable.
std::string programPath();

} // namespace platform
