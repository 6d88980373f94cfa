// The Linux side of the core host. The natural equivalents of the Windows facilities:
// - the core is the executable "quorvane-core" beside the program;
// - there is no uninstaller to mark an installed copy, so a copy counts as installed unless a file
//   named "portable" lies beside the program;
// - the service is this user's instance of the systemd template unit "quorvane-core@.service",
//   driven through systemctl; without systemd, or while the instance is not enabled, there is no
//   service. `quorvane-core service install --user NAME --home DIR --pipe PATH`, run through
//   pkexec, writes and enables it;
// - the elevated launch goes through pkexec, which clears the environment: the core is told its
//   socket path with "--pipe" instead of finding it through $XDG_RUNTIME_DIR;
// - the forced stop sends SIGKILL to the one process that serves the app's socket (its credentials
//   on the socket), never to other cores: another user's, or one serving another socket. A core
//   running as root (started through pkexec) is stopped the same way through pkexec.
#include "platform/linux/core_host_linux.h"

#include "platform/linux/socket_peer.h"
#include "platform/linux/spawn.h"
#include "platform/linux/systemd_service.h"
#include "platform/process_text.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char *kCoreName = "quorvane-core";

// A program given by name is looked up in PATH, as posix_spawnp does.
bool executableFound(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && ::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

std::string currentUserName()
{
    if (const passwd *entry = ::getpwuid(::getuid()))
        return entry->pw_name;
    return std::to_string(::getuid());
}

class LinuxCoreHost : public CoreHost {
public:
    LinuxCoreHost(std::string programDirectory, linux_impl::LinuxSystem system)
        : _programDirectory(std::move(programDirectory))
        , _system(std::move(system))
    {
        if (_system.userName.empty())
            _system.userName = currentUserName();
    }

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
        if (!serviceSupported())
            return nullptr;
        auto service = std::make_unique<linux_impl::SystemdService>(
            linux_impl::unitInstance(_system.userName), _system.systemctl);
        if (!service->enabled())
            return nullptr;
        return service;
    }

    std::unique_ptr<ProcessHandle> runas(const Command &command) override
    {
        try {
            return linux_impl::spawnProcess(
                elevatedChildCommand(command), false, fs::path(command.file).parent_path().string());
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

    bool serviceSupported() override { return ::access(_system.systemdRuntimeDirectory.c_str(), F_OK) == 0; }

    bool canElevate() override { return executableFound(_system.pkexec); }
    bool elevationPromptIsAsynchronous() override { return true; }

    std::vector<std::string> serviceArguments(const std::string &homePath, const std::string &pipePath) override
    {
        return {"--user", _system.userName, "--home", homePath, "--pipe", pipePath};
    }

    // pkexec runs the program as root after the desktop's authentication prompt.
    Command elevatedChildCommand(const Command &command) override
    {
        Command elevated {_system.pkexec, {command.file}};
        elevated.arguments.insert(elevated.arguments.end(), command.arguments.begin(), command.arguments.end());
        return elevated;
    }

    std::string manualElevationText(const Command &command) override
    {
        std::vector<std::string> words {"sudo", command.file};
        words.insert(words.end(), command.arguments.begin(), command.arguments.end());
        return shellCommandLine(words);
    }

    bool elevatedCoreServes(const std::string &pipePath) override
    {
        const auto server = linux_impl::socketServer(pipePath);
        return server && server->uid == 0 && ::getuid() != 0;
    }

    // A child of root gets every capability of the bounding set; a child of another user keeps
    // only the ambient ones.
    bool startedCoreHasRights() override
    {
        const auto capabilities = linux_impl::ownCapabilities();
        const std::uint64_t networkAdmin = std::uint64_t(1) << CAP_NET_ADMIN;
        return ((::geteuid() == 0 ? capabilities.bounding : capabilities.ambient) & networkAdmin) != 0;
    }

private:
    std::string _programDirectory;
    linux_impl::LinuxSystem _system;
};

} // namespace

linux_impl::Capabilities linux_impl::ownCapabilities()
{
    Capabilities capabilities;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const auto read = [&](std::string_view key, std::uint64_t &mask) {
            if (line.starts_with(key))
                mask = std::strtoull(line.c_str() + key.size(), nullptr, 16);
        };
        read("CapBnd:", capabilities.bounding);
        read("CapAmb:", capabilities.ambient);
    }
    return capabilities;
}

std::string programPath()
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::unique_ptr<CoreHost> createCoreHost(const std::string &programDirectory)
{
    return linux_impl::createLinuxCoreHost(programDirectory, {});
}

std::unique_ptr<CoreHost> linux_impl::createLinuxCoreHost(const std::string &programDirectory, LinuxSystem system)
{
    return std::make_unique<LinuxCoreHost>(
        programDirectory.empty() ? fs::path(programPath()).parent_path().string() : programDirectory,
        std::move(system));
}

} // namespace platform
