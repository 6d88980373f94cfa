// The Linux side of the core host. The natural equivalents of the Windows facilities:
// - the core is the executable "quorvane-core" beside the program;
// - there is no uninstaller to mark an installed copy, so a copy counts as installed unless a file
//   named "portable" lies beside the program;
// - the service is the systemd system unit "quorvane.service", driven through systemctl; without
//   systemd, or without the unit, there is no service;
// - the elevated launch goes through pkexec, which clears the environment: the core is told its
//   socket path with "--pipe" instead of finding it through $XDG_RUNTIME_DIR;
// - the forced stop sends SIGKILL to the one process that serves the app's socket (its credentials
//   on the socket), never to other cores: another user's, or one serving another socket. A core
//   running as root (started through pkexec) is stopped the same way through pkexec.
#include "platform/core_host.h"
#include "platform/linux/socket_peer.h"
#include "platform/linux/spawn.h"
#include "platform/linux/systemd_service.h"

#include <filesystem>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char *kCoreName = "quorvane-core";

bool systemdRuns()
{
    return ::access("/run/systemd/system", F_OK) == 0;
}

bool unitInstalled()
{
    for (const char *dir : {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
             "/usr/lib/systemd/system", "/lib/systemd/system"}) {
        if (::access((std::string(dir) + "/" + linux_impl::kUnitName).c_str(), F_OK) == 0)
            return true;
    }
    return false;
}

class LinuxCoreHost : public CoreHost {
public:
    explicit LinuxCoreHost(std::string programDirectory)
        : _programDirectory(std::move(programDirectory))
    { }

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
        return std::make_unique<linux_impl::SystemdService>();
    }

    std::unique_ptr<ProcessHandle> runas(const Command &command) override
    {
        // pkexec runs the program as root after the desktop's authentication prompt.
        Command elevated {"pkexec", {command.file}};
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

    std::vector<std::string> corePipeArguments(const std::string &pipePath) override { return {"--pipe", pipePath}; }

    std::unique_ptr<ChildProcess> forceStopCore(const std::string &pipePath) override
    {
        const auto server = linux_impl::socketServer(pipePath);
        if (!server)
            return linux_impl::finishedChild({0, "no process serves " + pipePath + "\n", {}});
        const std::string pid = std::to_string(server->pid);
        if (server->uid != ::getuid())
            return linux_impl::finishedChild({1, {}, "process " + pid + " serving " + pipePath + " is not ours\n"});
        if (::kill(server->pid, SIGKILL) != 0)
            return linux_impl::finishedChild({1, {}, "cannot stop process " + pid + "\n"});
        return linux_impl::finishedChild({0, "stopped process " + pid + "\n", {}});
    }

    std::optional<Command> elevatedForceStopCommand(const std::string &pipePath) override
    {
        // Only the core this app started through pkexec: root's process behind the app's own
        // socket (which lives in this user's private runtime directory). Root itself needs no
        // elevation: its own stop reaches it.
        const auto server = linux_impl::socketServer(pipePath);
        if (!server || server->uid != 0 || ::getuid() == 0)
            return std::nullopt;
        return Command {"/usr/bin/kill", {"-KILL", std::to_string(server->pid)}};
    }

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
    return std::make_unique<LinuxCoreHost>(
        programDirectory.empty() ? fs::path(programPath()).parent_path().string() : programDirectory);
}

} // namespace platform
