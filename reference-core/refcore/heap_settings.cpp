#include "refcore/heap_settings.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace quorvane::refcore {

namespace {

constexpr const char *tunablesVariable = "GLIBC_TUNABLES";
// Set for the second start: "-" when GLIBC_TUNABLES was unset, "=" and its value otherwise.
constexpr const char *restartedVariable = "QUORVANE_CORE_TUNABLES_BEFORE";

void restoreTunables(const std::string &before)
{
    if (before.starts_with('='))
        ::setenv(tunablesVariable, before.c_str() + 1, 1);
    else
        ::unsetenv(tunablesVariable);
    ::unsetenv(restartedVariable);
}

// What GLIBC_TUNABLES holds for the second start: the heap settings first, so settings the user
// gave (`existing`) still win.
std::string heapTunables(const char *existing)
{
    std::string tunables = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1:glibc.malloc.top_pad=33554432";
    if (existing && *existing)
        tunables += std::string(":") + existing;
    return tunables;
}

} // namespace

void restartWithHeapSettings(char **argv)
{
#if defined(__GLIBC__)
    if (const char *before = std::getenv(restartedVariable)) {
        restoreTunables(before);
        return;
    }
    const char *current = std::getenv(tunablesVariable);
    const std::string before = current ? std::string("=") + current : std::string("-");
    if (::setenv(restartedVariable, before.c_str(), 1) != 0
        || ::setenv(tunablesVariable, heapTunables(current).c_str(), 1) != 0) {
        restoreTunables(before);
        return;
    }
    // The program's own path rather than /proc/self/exe, which would rename the process "exe".
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        ::execv(path, argv);
    }
    restoreTunables(before); // the restart failed: run as we are
#else
    (void)argv;
#endif
}

} // namespace quorvane::refcore
