// A stand-in for the core in integration tests: "quorvane-core ipc --home DIR [--pipe PATH]"
// records its arguments in DIR/stand-in-args.txt, accepts connections on the pipe it was given
// (or else the core's pipe), and on SIGTERM removes the pipe and exits.
#include "platform/pipe_path.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int)
{
    stopRequested = 1;
}
} // namespace

int main(int argc, char **argv)
{
    const bool pipeGiven = argc == 6 && std::strcmp(argv[4], "--pipe") == 0;
    if ((argc != 4 && !pipeGiven) || std::strcmp(argv[1], "ipc") != 0 || std::strcmp(argv[2], "--home") != 0) {
        std::fprintf(stderr, "usage: quorvane-core ipc --home DIR [--pipe PATH]\n");
        return 2;
    }
    {
        std::ofstream record(std::string(argv[3]) + "/stand-in-args.txt");
        for (int i = 1; i < argc; ++i)
            record << argv[i] << '\n';
    }
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    const std::string path = pipeGiven ? std::string(argv[5]) : platform::corePipePath();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return 3;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0) {
        std::perror("listen");
        return 4;
    }
    while (!stopRequested) {
        pollfd waiting {listener, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0)
                ::close(connection);
        }
    }
    ::close(listener);
    ::unlink(path.c_str());
    return 0;
}
