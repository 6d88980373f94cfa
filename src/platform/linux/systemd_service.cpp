/*
 * Drives one systemd unit by running systemctl and turning its exit code or printed word into the
 * results of the service interface. Each call goes through the same blocking helper, and a
 * systemctl that cannot be started becomes a return value rather than an exception.
 */
#include "platform/linux/systemd_service.h"

#include "platform/linux/spawn.h"

namespace platform::linux_impl {

std::string unitInstance(const std::string &user)
{
    const std::string name = kUnitTemplate;
    const std::size_t at = name.find('@');
    return name.substr(0, at + 1) + user + name.substr(at + 1);
}

ProcessResult SystemdService::run(const std::vector<std::string> &arguments)
{
    Command command {_systemctl, {"--no-ask-password"}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.arguments.push_back(_unit);
    return runAndWait(command);
}

std::uint32_t SystemdService::start()
{
    try {
        const int exitCode = run({"--no-block", "start"}).exitCode;
        // A systemctl killed by a signal has a negative code, mapped as shells do: -15 becomes 128
        // + 15 = 143.
        return exitCode == 0 ? 0 : static_cast<std::uint32_t>(exitCode < 0 ? 128 - exitCode : exitCode);
    } catch (const SystemError &error) {
        return error.code();
    }
}

bool SystemdService::enabled()
{
    try {
        return run({"is-enabled", "--quiet"}).exitCode == 0;
    } catch (const SystemError &) {
        return false;
    }
}

bool SystemdService::controlStop()
{
    try {
        return run({"--no-block", "stop"}).exitCode == 0;
    } catch (const SystemError &) {
        return false;
    }
}

ServiceState SystemdService::queryState()
{
    std::string state;
    try {
        // The printed word decides, not the exit code, because is-active also exits non-zero for
        // states such as "inactive".
        state = run({"is-active"}).out;
    } catch (const SystemError &) {
        return ServiceState::unknown;
    }
    // For empty output npos + 1 wraps to 0, so the erase is harmless and the state ends up
    // unknown.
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

} // namespace platform::linux_impl
