#pragma once
// The core's service on Linux: the instance quorvane-core@USER of the systemd template unit
// "quorvane-core@.service" (the core for one user), driven through systemctl. Jobs are only
// queued (--no-block) and never ask for a password; the polkit rule that `quorvane-core service
// install` writes lets the user start and stop their own instance.
//
// The unit's name is shared with the core (reference-core/refcore/service_install.h) and the
// package (packaging/linux/quorvane-core@.service.in); a test checks that the three agree.

#include "platform/core_host.h"

namespace platform::linux_impl {

inline constexpr const char *kUnitTemplate = "quorvane-core@.service";

// "quorvane-core@" + user + ".service".
std::string unitInstance(const std::string &user);

class SystemdService : public ServiceHandle {
public:
    explicit SystemdService(std::string unit, std::string systemctl = "systemctl")
        : _unit(std::move(unit))
        , _systemctl(std::move(systemctl))
    { }

    // Whether the unit is installed and enabled (`systemctl is-enabled` succeeds).
    bool enabled();
    // 0 when the start was queued (also when the unit runs already), else systemctl's exit code
    // or, when systemctl cannot be run, the system's error number.
    std::uint32_t start() override;
    bool controlStop() override;
    ServiceState queryState() override;

private:
    ProcessResult run(const std::vector<std::string> &arguments);

    std::string _unit;
    std::string _systemctl;
};

} // namespace platform::linux_impl
