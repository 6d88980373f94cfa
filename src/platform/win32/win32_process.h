#pragma once
// Processes on Windows: a handle to wait on, detached starts and children with collected output.

#include "platform/core_host.h"

#include <windows.h>

namespace platform::win32 {

// Owns a process handle and closes it with CloseHandle when destroyed.
class Win32Process : public ProcessHandle {
public:
    explicit Win32Process(HANDLE process)
        : _process(process)
    { }
    ~Win32Process() override;
    Win32Process(const Win32Process &) = delete;
    Win32Process &operator=(const Win32Process &) = delete;
    // WaitForSingleObject: WAIT_OBJECT_0 -> exited, WAIT_TIMEOUT (258) -> timeout, else failed.
    WaitResult wait(std::chrono::milliseconds timeout) override;
    void terminate() override;

private:
    HANDLE _process;
};

// CreateProcessW without a console, standard streams or inherited handles. Throws SystemError.
std::unique_ptr<ProcessHandle> startDetachedProcess(const Command &command);
// CreateProcessW with standard output and error on pipes. Throws SystemError.
std::unique_ptr<ChildProcess> startCollectedChild(const Command &command);

} // namespace platform::win32
