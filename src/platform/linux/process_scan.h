#pragma once
// Finding and signalling processes by name on Linux, through /proc.

#include <string>

namespace platform::linux_impl {

// Sends `signal` to every process of the current user whose command name (/proc/PID/comm, at most
// 15 characters) is `name`; returns how many were signalled.
int signalProcessesNamed(const std::string &name, int signal);

} // namespace platform::linux_impl
