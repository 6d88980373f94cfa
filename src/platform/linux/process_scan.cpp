/*
 * Signals the calling user's processes that bear a given command name, by walking the numeric
 * entries of /proc.
 */
#include "platform/linux/process_scan.h"

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::linux_impl {

int signalProcessesNamed(const std::string &name, int signal)
{
    namespace fs = std::filesystem;
    int signalled = 0;
    // Passing an error code makes an unreadable /proc give an empty walk, and so a count of 0,
    // instead of an exception.
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat info { };
        // A process may end during the walk; its failed stat just skips it.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        if (std::getline(comm, command) && command == name && ::kill(static_cast<pid_t>(std::stol(id)), signal) == 0)
            ++signalled;
    }
    return signalled;
}

} // namespace platform::linux_impl
