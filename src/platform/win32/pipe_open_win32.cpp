// One non-blocking attempt to open the core's pipe (see pipe_connect.h).
#include "platform/pipe_connect.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

namespace platform {

// When all pipe instances are taken it returns at once with ERROR_PIPE_BUSY, so retrying is up to
// the caller. FILE_FLAG_OVERLAPPED obliges later reads and writes to pass an OVERLAPPED structure.
PipeOpenResult openPipeOnce(const std::string &path)
{
    const HANDLE handle = CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {-1, static_cast<std::uint32_t>(GetLastError())};
    return {reinterpret_cast<std::intptr_t>(handle), 0};
}

// The value -1 is INVALID_HANDLE_VALUE, so the handle of a failed open may be passed too.
void closePipeHandle(std::intptr_t handle)
{
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace platform
