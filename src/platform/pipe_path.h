#pragma once
// Where the core's pipe lives. The app, the core and the tests all use this one rule.

#include <string>

namespace platform {

// Windows: \\.\pipe\quorvane. Elsewhere: the Unix socket "quorvane.sock" in the user's private
// runtime directory ($XDG_RUNTIME_DIR); without that variable, a per-user directory of mode 0700
// under $HOME ("~/.local/state/quorvane"), created when missing. Never a shared temp folder.
std::string corePipePath();

} // namespace platform
