// The Windows side of the core host: the Service Control Manager for the service
// "QuorvaneService", ShellExecuteExW "runas" for elevated launches, CreateProcessW for the rest,
// and "taskkill" for the forced stop.
#include "platform/core_host.h"
#include "platform/process_text.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <shellapi.h>

namespace platform {

namespace {

using namespace win32;

// 112 bytes is the size with 64-bit pointers, so a 32-bit build stops here.
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW must have the 64-bit layout");
static_assert(sizeof(SERVICE_STATUS) == 28, "SERVICE_STATUS buffer size");
// From here on the shared constants are tied to the values in windows.h, so a mismatch fails the
// build. The sums equal a bitwise OR because the flags share no bit: 0x40 + 0x100 = 0x140.
static_assert(SEE_MASK_NOCLOSEPROCESS + SEE_MASK_NOASYNC == 0x140);
static_assert(SERVICE_START + SERVICE_QUERY_STATUS == kServiceAccessStart);
static_assert(SERVICE_STOP + SERVICE_QUERY_STATUS == kServiceAccessStop);
static_assert(SERVICE_QUERY_STATUS == kServiceAccessQuery);
static_assert(ERROR_SERVICE_ALREADY_RUNNING == kErrorServiceAlreadyRunning);

// Owns the service handle. What works depends on the access it was opened with: start() needs
// SERVICE_START, controlStop() SERVICE_STOP and queryState() SERVICE_QUERY_STATUS.
class Win32Service : public ServiceHandle {
public:
    explicit Win32Service(SC_HANDLE service)
        : _service(service)
    { }
    ~Win32Service() override { CloseServiceHandle(_service); }
    Win32Service(const Win32Service &) = delete;
    Win32Service &operator=(const Win32Service &) = delete;

    // Gives 0 or the system error code; a service that already runs gives
    // ERROR_SERVICE_ALREADY_RUNNING, not 0. Success means only that the start was accepted, so
    // queryState() has to tell when the service runs.
    std::uint32_t start() override { return StartServiceW(_service, 0, nullptr) ? 0 : GetLastError(); }

    // True means the stop request was accepted; the service may still be in stopPending
    // afterwards.
    bool controlStop() override
    {
        SERVICE_STATUS status {};
        return ControlService(_service, SERVICE_CONTROL_STOP, &status) != 0;
    }

    // The result unknown stands both for a failed query and for states without a case here, such
    // as SERVICE_PAUSED.
    ServiceState queryState() override
    {
        SERVICE_STATUS status {};
        if (!QueryServiceStatus(_service, &status))
            return ServiceState::unknown;
        switch (status.dwCurrentState) {
        case SERVICE_STOPPED: return ServiceState::stopped;
        case SERVICE_START_PENDING: return ServiceState::startPending;
        case SERVICE_STOP_PENDING: return ServiceState::stopPending;
        case SERVICE_RUNNING: return ServiceState::running;
        default: return ServiceState::unknown;
        }
    }

private:
    SC_HANDLE _service;
};

// The first call returns the size with the terminating null, the second the length without it, so
// the resize drops the null: 11, then 10 for "C:\Windows". A missing and an empty variable both
// give an empty string.
std::string environmentValue(const wchar_t *name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length);
    return narrow(value);
}

class Win32CoreHost : public CoreHost {
public:
    explicit Win32CoreHost(std::string programDirectory)
        : _programDirectory(std::move(programDirectory))
    { }

    std::string programDirectory() override { return _programDirectory; }
    std::string coreExecutable() override { return _programDirectory + "\\quorvane-core.exe"; }

    // Lists files and subdirectories alike. A directory that cannot be opened and a listing that
    // breaks off midway both give nullopt, so the caller does not take a partial list for a whole
    // one.
    std::optional<std::vector<std::string>> listProgramDirectory() override
    {
        WIN32_FIND_DATAW entry {};
        const HANDLE find = FindFirstFileW(widen(_programDirectory + "\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            return std::nullopt;
        std::vector<std::string> names;
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(narrow(name));
        } while (FindNextFileW(find, &entry));
        // FindNextFileW returns false at the end and on a real error alike; the code is read
        // before FindClose can replace it.
        const DWORD error = GetLastError();
        FindClose(find);
        if (error != ERROR_NO_MORE_FILES)
            return std::nullopt;
        return names;
    }

    std::string portableMarker() override { return {}; }

    std::unique_ptr<ServiceHandle> openService(std::uint32_t access) override
    {
        const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager)
            return nullptr;
        const SC_HANDLE service = OpenServiceW(manager, widen(kServiceName).c_str(), access);
        // The service handle stays valid after the manager's handle is closed.
        CloseServiceHandle(manager);
        if (!service)
            return nullptr;
        return std::make_unique<Win32Service>(service);
    }

    // A failed launch, such as a declined elevation prompt, gives nullptr, whereas startDetached()
    // and startChild() throw SystemError.
    std::unique_ptr<ProcessHandle> runas(const Command &command) override
    {
        const std::wstring file = widen(command.file);
        const std::wstring parameters = widen(joinRunasParameters(command.arguments));
        const std::wstring directory = widen(directoryOf(command.file));
        // The structure holds bare pointers into the three strings above, so they must live until
        // ShellExecuteExW returns.
        SHELLEXECUTEINFOW info {};
        info.cbSize = sizeof info;
        // Without SEE_MASK_NOCLOSEPROCESS no process handle comes back to wait on.
        // SEE_MASK_NOASYNC makes the call finish its work before returning, so the calling thread
        // needs no message loop.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        info.lpVerb = L"runas";
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = directory.c_str();
        info.nShow = SW_HIDE;
        if (!ShellExecuteExW(&info) || !info.hProcess)
            return nullptr;
        return std::make_unique<win32::Win32Process>(info.hProcess);
    }

    std::unique_ptr<ProcessHandle> startDetached(const Command &command) override
    {
        return startDetachedProcess(command);
    }

    std::unique_ptr<ChildProcess> startChild(const Command &command) override { return startCollectedChild(command); }

    // The pipe's name is fixed on Windows; the stop goes by the core's image name.
    std::unique_ptr<ChildProcess> forceStopCore(const std::string &) override
    {
        return startCollectedChild({"taskkill", {"/F", "/IM", "quorvane-core.exe"}});
    }

    std::vector<std::string> corePipeArguments(const std::string &) override { return {}; }

    // Names taskkill by its full path, for example "C:\Windows\System32\taskkill.exe", where
    // forceStopCore() leaves the search to CreateProcessW.
    std::optional<Command> elevatedForceStopCommand(const std::string &) override
    {
        std::string root = environmentValue(L"SystemRoot");
        if (root.empty())
            root = "C:\\Windows";
        return Command {root + "\\System32\\taskkill.exe", {"/F", "/IM", "quorvane-core.exe"}};
    }

private:
    std::string _programDirectory;
};

} // namespace

std::string programPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path was cut, so the buffer doubles, 260 to
        // 520 and so on, until the path and its null fit.
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

std::unique_ptr<CoreHost> createCoreHost(const std::string &programDirectory)
{
    // An empty directory stands for the one that holds the running program.
    return std::make_unique<Win32CoreHost>(programDirectory.empty() ? directoryOf(programPath()) : programDirectory);
}

} // namespace platform
