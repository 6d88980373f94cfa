/*
 * Starts programs in two ways and hands back an object that owns the process handle. A detached
 * process lives on when its object is destroyed; a collected child is terminated with its object
 * unless poll() has already seen it end. The collected child writes to two pipes whose read ends
 * the object keeps, and the caller must keep calling poll(), which empties them and finally yields
 * the exit code with both texts. No thread or blocking read is involved.
 */
#include "platform/win32/win32_process.h"

#include "platform/win32/win32_text.h"

#include <utility>

namespace platform::win32 {

// Closing the handle does not end the process, so a detached program keeps running.
Win32Process::~Win32Process()
{
    CloseHandle(_process);
}

// A timeout of 0 only tests the state. The count is cut to 32 bits, and the largest value,
// 4294967295, means INFINITE to the system.
WaitResult Win32Process::wait(std::chrono::milliseconds timeout)
{
    switch (WaitForSingleObject(_process, static_cast<DWORD>(timeout.count()))) {
    case WAIT_OBJECT_0: return WaitResult::exited;
    case WAIT_TIMEOUT: return WaitResult::timeout;
    default: return WaitResult::failed;
    }
}

// The process gets exit code 1. TerminateProcess only starts the ending, so use wait() to learn
// when the process is gone.
void Win32Process::terminate()
{
    TerminateProcess(_process, 1);
}

namespace {

// Sole owner of a handle. Both null and INVALID_HANDLE_VALUE count as empty, because CreateFileW
// reports failure with the latter.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : _handle(handle)
    { }
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return _handle; }
    // For calls that fill in a handle. Use it only while empty, since a handle already held would
    // be overwritten without being closed.
    HANDLE *out() { return &_handle; }
    // Gives up ownership: the caller must close the handle from now on.
    HANDLE release() { return std::exchange(_handle, nullptr); }
    void reset()
    {
        if (_handle && _handle != INVALID_HANDLE_VALUE)
            CloseHandle(_handle);
        _handle = nullptr;
    }

private:
    HANDLE _handle = nullptr;
};

class CollectedChild : public ChildProcess {
public:
    // Takes ownership of all three handles.
    CollectedChild(HANDLE process, HANDLE out, HANDLE err)
        : _process(process)
        , _out(out)
        , _err(err)
    { }
    ~CollectedChild() override
    {
        // Without a result the child may still run, so it is ended here. The members close their
        // handles only after this body, so the process handle is still valid.
        if (!_result)
            TerminateProcess(_process.get(), 1);
    }

    // Gives nullopt while the child runs, then the same stored result on each later call.
    std::optional<ProcessResult> poll() override
    {
        if (_result)
            return _result;
        // Emptied on each poll even while the child runs: a child that fills a pipe blocks in its
        // write and would never exit.
        drain(_out.get(), _outText);
        drain(_err.get(), _errText);
        if (WaitForSingleObject(_process.get(), 0) != WAIT_OBJECT_0)
            return std::nullopt;
        // The child may have written more between the first drain and its exit, so the rest is
        // fetched before the texts are moved into the result.
        drain(_out.get(), _outText);
        drain(_err.get(), _errText);
        DWORD code = 0;
        GetExitCodeProcess(_process.get(), &code);
        // The unsigned code is stored as int, so 0xC0000005 shows as -1073741819.
        _result = ProcessResult {static_cast<int>(code), std::move(_outText), std::move(_errText)};
        return _result;
    }

private:
    // Reads what the pipe holds now, without blocking.
    static void drain(HANDLE pipe, std::string &into)
    {
        for (;;) {
            DWORD available = 0;
            // ReadFile would wait on an empty pipe, so it is asked only for bytes already there.
            // The peek also fails once the pipe is broken and empty, which ends the loop.
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
                return;
            std::string buffer(available, '\0');
            DWORD read = 0;
            if (!ReadFile(pipe, buffer.data(), available, &read, nullptr) || read == 0)
                return;
            into.append(buffer.data(), read);
        }
    }

    Handle _process;
    Handle _out;
    Handle _err;
    std::string _outText;
    std::string _errText;
    std::optional<ProcessResult> _result;
};

} // namespace

std::unique_ptr<ProcessHandle> startDetachedProcess(const Command &command)
{
    // CreateProcessW may write into the command line, so it needs a modifiable buffer.
    std::wstring line = commandLine(command.file, command.arguments);
    const std::wstring file = widen(command.file);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info {};
    // The file is passed as the application name, so PATH is not searched. The new process group
    // keeps a Ctrl+C meant for this program's console from reaching it.
    if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE,
            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
            &info))
        throwLastError("CreateProcess " + command.file);
    CloseHandle(info.hThread);
    return std::make_unique<Win32Process>(info.hProcess);
}

std::unique_ptr<ChildProcess> startCollectedChild(const Command &command)
{
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // These close themselves on each way out, including a throw. On success the write ends close
    // here too, leaving the child's copies, so the pipes break once those are gone.
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inherit, 0)
        || !CreatePipe(errRead.out(), errWrite.out(), &inherit, 0))
        throwLastError("CreatePipe");
    // Only the child's ends are inherited.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    // A child that reads standard input gets end of file at once instead of waiting.
    Handle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    // With this flag the three handles below are used, which also requires them to be inheritable
    // and the inherit argument of CreateProcessW to be TRUE.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    std::wstring line = commandLine(command.file, command.arguments);
    PROCESS_INFORMATION info {};
    // No application name: the file is searched like a command (for example "taskkill" in PATH).
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
            nullptr, nullptr, &startup, &info))
        throwLastError("CreateProcess " + command.file);
    CloseHandle(info.hThread);
    return std::make_unique<CollectedChild>(info.hProcess, outRead.release(), errRead.release());
}

} // namespace platform::win32
