#pragma once
// Who serves a Unix socket: the process and user the kernel recorded when the server began to
// listen (SO_PEERCRED on a connection to it). The forced stop of the core uses it to reach the one
// process behind the app's own socket and nothing else.

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::linux_impl {

struct SocketServer {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The server of the stream socket at `path`; none when nothing accepts connections there. Never
// blocks: a server that stopped answering is still found while the kernel queues connections
// for it.
std::optional<SocketServer> socketServer(const std::string &path);

} // namespace platform::linux_impl
