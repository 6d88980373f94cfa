// The Linux side of the core host. The natural equivalents of the Windows facilities:
// - the core is the executable "quorvane-core" beside the program;
// - there is no uninstaller to mark an installed copy, so a copy counts as installed unless a file
//   named "portable" lies beside the program;
// - the service is the systemd system unit "quorvane.service", driven through systemctl; without
//   systemd, or without the unit, there is no service;
// - the elevated launch goes through pkexec;
// - the forced stop sends SIGKILL to this user's processes named "quorvane-core" (found in /proc).
#include "platform/core_host.h"
#include "platform/linux/spawn.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char *kUnitName = "quorvane.service";
constexpr const char *kCoreName = "quorvane-core";

bool systemdRuns() { return ::access("/run/systemd/system", F_OK) == 0; }

bool unitInstalled()
{
    for (const char *dir : {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                            "/usr/lib/systemd/system", "/lib/systemd/system"}) {
        if (::access((std::string(dir) + "/" + kUnitName).c_str(), F_OK) == 0)
            return true;
    }
    return false;
}

// A systemctl job on the unit; never asks for a password, never waits for the job to finish.
ProcessResult systemctl(const std::vector<std::string> &arguments)
{
    Command command{"systemctl", {"--no-ask-password"}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.arguments.push_back(kUnitName);
    return linux_impl::runAndWait(command);
}

class SystemdService : public ServiceHandle {
public:
    std::uint32_t start() override
    {
        // systemctl succeeds on a unit that is active already; no "already running" case.
        const ProcessResult result = systemctl({"--no-block", "start"});
        return static_cast<std::uint32_t>(result.exitCode);
    }

    bool controlStop() override { return systemctl({"--no-block", "stop"}).exitCode == 0; }

    ServiceState queryState() override
    {
        std::string state = systemctl({"is-active"}).out;
        state.erase(state.find_last_not_of(" \n") + 1);
        if (state == "active" || state == "reloading")
            return ServiceState::running;
        if (state == "activating")
            return ServiceState::startPending;
        if (state == "deactivating")
            return ServiceState::stopPending;
        if (state == "inactive" || state == "failed")
            return ServiceState::stopped;
        return ServiceState::unknown;
    }
};

// The ids of this user's processes named `name` (the kernel's command name, /proc/PID/comm).
std::vector<pid_t> processesNamed(const std::string &name)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string comm_name;
        if (std::getline(comm, comm_name) && comm_name == name)
            found.push_back(static_cast<pid_t>(std::stol(id)));
    }
    return found;
}

class LinuxCoreHost : public CoreHost {
public:
    explicit LinuxCoreHost(std::string programDirectory) : _programDirectory(std::move(programDirectory)) {}

    std::string programDirectory() override { return _programDirectory; }
    std::string coreExecutable() override { return _programDirectory + "/" + kCoreName; }

    std::optional<std::vector<std::string>> listProgramDirectory() override
    {
        std::error_code error;
        fs::directory_iterator it(_programDirectory, error);
        if (error)
            return std::nullopt;
        std::vector<std::string> names;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                return std::nullopt;
            names.push_back(it->path().filename().string());
        }
        if (error)
            return std::nullopt;
        return names;
    }

    std::string portableMarker() override { return "portable"; }

    std::unique_ptr<ServiceHandle> openService(std::uint32_t) override
    {
        if (!systemdRuns() || !unitInstalled())
            return nullptr;
        return std::make_unique<SystemdService>();
    }

    std::unique_ptr<ProcessHandle> runas(const Command &command) override
    {
        // pkexec runs the program as root after the desktop's authentication prompt.
        Command elevated{"pkexec", {command.file}};
        elevated.arguments.insert(elevated.arguments.end(), command.arguments.begin(), command.arguments.end());
        try {
            return linux_impl::spawnProcess(elevated, false, fs::path(command.file).parent_path().string());
        } catch (const SystemError &) {
            return nullptr;
        }
    }

    std::unique_ptr<ProcessHandle> startDetached(const Command &command) override
    {
        return linux_impl::spawnProcess(command, true);
    }

    std::unique_ptr<ChildProcess> startChild(const Command &command) override
    {
        return linux_impl::spawnChild(command);
    }

    std::unique_ptr<ChildProcess> forceStopCore() override
    {
        std::string report;
        for (pid_t pid : processesNamed(kCoreName)) {
            if (::kill(pid, SIGKILL) == 0)
                report += "killed " + std::to_string(pid) + "\n";
        }
        return linux_impl::finishedChild(ProcessResult{0, report, {}});
    }

    Command elevatedForceStopCommand() override { return {"/usr/bin/pkill", {"-KILL", "-x", kCoreName}}; }

private:
    std::string _programDirectory;
};

} // namespace

std::string programPath()
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::unique_ptr<CoreHost> createCoreHost(const std::string &programDirectory)
{
    return std::make_unique<LinuxCoreHost>(programDirectory.empty() ? fs::path(programPath()).parent_path().string()
                                                                    : programDirectory);
}

} // namespace platform
