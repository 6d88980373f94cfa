/*
 * Works out where the core's pipe or socket lives; outside Windows, the fallback location is also
 * created on the way.
 */
#include "platform/pipe_path.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

std::string corePipePath() { return R"(\\.\pipe\quorvane)"; }

#else

namespace {
std::string homeDirectory()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    // With HOME unset or empty, the user database supplies the directory.
    if (const passwd *entry = getpwuid(getuid()))
        return entry->pw_dir;
    return {};
}

// Creates each missing component; the last one is made private to the user.
void makePrivateDirectory(const std::string &path)
{
    // mkdir leaves directories that exist already untouched, so parents keep their mode; the last
    // directory therefore gets an explicit chmod to 0700 even when it is not new.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), 0700);
}
} // namespace

std::string corePipePath()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/quorvane.sock";
    const std::string dir = homeDirectory() + "/.local/state/quorvane";
    makePrivateDirectory(dir);
    return dir + "/quorvane.sock";
}

#endif

} // namespace platform
