#pragma once
// The Linux core host with the system commands it drives named explicitly, so tests can put
// recorders in their place and a temporary directory where systemd keeps its runtime state.

#include "platform/core_host.h"

#include <cstdint>

namespace platform::linux_impl {

struct LinuxSystem {
    std::string systemctl = "systemctl"; // looked up in PATH without a slash
    std::string pkexec = "pkexec";
    std::string systemdRuntimeDirectory = "/run/systemd/system"; // exists while systemd runs
    std::string userName; // the user the service runs for; empty: the user running the app
};

// This process's capability sets, as /proc/self/status gives them.
struct Capabilities {
    std::uint64_t bounding = 0;
    std::uint64_t ambient = 0;
};
Capabilities ownCapabilities();

std::unique_ptr<CoreHost> createLinuxCoreHost(const std::string &programDirectory, LinuxSystem system);

} // namespace platform::linux_impl
