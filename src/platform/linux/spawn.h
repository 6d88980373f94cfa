#pragma once
// Process launching on Linux with posix_spawn: detached processes, children whose output is
// collected, and a blocking run for short system commands.

#include "platform/core_host.h"

#include <string>

namespace platform::linux_impl {

// Starts `command` (looked up in PATH when it has no slash). `detached` gives it a session of its
// own and /dev/null as standard streams; `directory`, when not empty, becomes its working
// directory. Throws SystemError when it cannot be started.
std::unique_ptr<ProcessHandle> spawnProcess(const Command &command, bool detached, const std::string &directory = {});
std::unique_ptr<ChildProcess> spawnChild(const Command &command);
// A child result that is known already (for work done without a process).
std::unique_ptr<ChildProcess> finishedChild(ProcessResult result);
// Starts `command` and waits for it, blocking the calling thread. Throws SystemError.
ProcessResult runAndWait(const Command &command);

} // namespace platform::linux_impl
