#pragma once
// The core's service on Linux: the systemd system unit "quorvane.service", driven through
// systemctl. Jobs are only queued (--no-block) and never ask for a password; whether the user
// may start or stop the unit is up to the unit's polkit rules, which the core installs.

#include "platform/core_host.h"

namespace platform::linux_impl {

inline constexpr const char *kUnitName = "quorvane.service";

class SystemdService : public ServiceHandle {
public:
    explicit SystemdService(std::string systemctl = "systemctl")
        : _systemctl(std::move(systemctl))
    { }

    // 0 when the start was queued (also when the unit runs already), else systemctl's exit code
    // or, when systemctl cannot be run, the system's error number.
    std::uint32_t start() override;
    bool controlStop() override;
    ServiceState queryState() override;

private:
    ProcessResult run(const std::vector<std::string> &arguments);

    std::string _systemctl;
};

} // namespace platform::linux_impl
