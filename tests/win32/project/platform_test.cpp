// The Windows implementation of the platform seam, run for real (under wine in CI).
#include "check.h"

#include "platform/core_host.h"
#include "platform/login_item.h"
#include "platform/pipe_connect.h"
#include "platform/process_text.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The helper is looked for beside the test program, so the current directory does not matter.
std::string helperPath()
{
    return win32::directoryOf(programPath()) + "\\quorvane_test_helper.exe";
}

// A fresh directory with a space and non-ASCII text in its name, inside the temporary folder.
std::string scratchDirectory(const std::string &name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so the name follows directly. The last two
    // bytes are one UTF-8 character, which widen has to turn into UTF-16 before the call below.
    const std::string dir = win32::narrow(temp) + "quorvane test " + name + " \xC3\xBC";
    // The result is ignored: a directory left by an earlier run is used again with its files in
    // it. Tests that read an output file therefore delete that file first.
    CreateDirectoryW(win32::widen(dir).c_str(), nullptr);
    return dir;
}

std::string readFile(const std::string &path)
{
    // The wide path keeps non-ASCII names intact whatever the ANSI code page is, and binary mode
    // leaves line ends as written, so comparisons are exact to the byte.
    std::ifstream file(std::filesystem::path(win32::widen(path)), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Gives up after about 10 seconds (200 rounds of 50 ms). The file appears as soon as the helper
// opens it, before its lines are written, hence the extra pause on success.
bool waitForFile(const std::string &path)
{
    for (int i = 0; i < 200; ++i) {
        if (GetFileAttributesW(win32::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
            Sleep(50); // let the writer finish
            return true;
        }
        Sleep(50);
    }
    return false;
}

ProcessResult awaitChild(ChildProcess &child)
{
    // 1000 polls 10 ms apart give the child about 10 seconds. The exception after that leaves the
    // test body, and runAll counts it as one failure of the case.
    for (int i = 0; i < 1000; ++i) {
        if (auto result = child.poll())
            return *result;
        Sleep(10);
    }
    throw std::runtime_error("child did not finish");
}

// Runs before the service tests as well as after, so a service left by an aborted run cannot
// change their outcome. Without access to the service manager it returns quietly.
void removeTestService()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return;
    if (const SC_HANDLE service = OpenServiceW(manager, L"QuorvaneService", SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS status {};
        // The stop comes first because DeleteService only marks the service: it disappears once it
        // has stopped and its last open handle is closed. If the service is not running, the stop
        // fails and the deletion goes ahead.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

bool waitForState(CoreHost &host, ServiceState state)
{
    for (int i = 0; i < 200; ++i) {
        // Each round opens the service anew and lets it go again, so no query handle outlives the
        // call. A service that cannot be opened counts as not there yet, for up to about 10
        // seconds.
        auto service = host.openService(kServiceAccessQuery);
        if (service && service->queryState() == state)
            return true;
        Sleep(50);
    }
    return false;
}

void textHelpers()
{
    // Only the argument with a space gets quotes, and the backslashes inside it stay single.
    EXPECT_EQ(joinRunasParameters({"ipc", "--home", "C:\\Users\\A B\\AppData"}),
        std::string("ipc --home \"C:\\Users\\A B\\AppData\""));
    EXPECT_EQ(joinRunasParameters({"/F", "/IM", "quorvane-core.exe"}), std::string("/F /IM quorvane-core.exe"));
    // An inner quote gets a backslash, a trailing backslash stays single because no closing quote
    // follows it, and an empty argument becomes a pair of quotes, since it would otherwise vanish
    // from the command line.
    EXPECT_EQ(win32::narrow(win32::commandLine("C:\\a b\\x.exe", {"plain", "two words", "q\"uote", "end\\", ""})),
        std::string("\"C:\\a b\\x.exe\" plain \"two words\" \"q\\\"uote\" end\\ \"\""));
    EXPECT_EQ(win32::narrow(win32::widen("data \xE6\x95\xB0")), std::string("data \xE6\x95\xB0"));
}

void runKey()
{
    auto store = createLoginItemStore();
    // Clears what an earlier run may have left. This works on the real Run key of the account that
    // runs the tests.
    store->remove();
    EXPECT(!store->read().has_value());
    store->remove(); // a missing value is not an error

    const std::string command = store->commandFor("C:\\Program Files\\Quorvane\\quorvane.exe", "--autostart");
    EXPECT_EQ(command, std::string("\"C:\\Program Files\\Quorvane\\quorvane.exe\" --autostart"));
    // An older command is written first, so the read below also shows that a second write replaces
    // the value.
    store->write(store->commandFor("C:\\Old\\quorvane.exe", "--autostart"));
    store->write(command);
    EXPECT_EQ(store->read().value_or("<none>"), command);

    // One REG_SZ value named "Quorvane" in the current user's Run key.
    wchar_t data[512];
    // RegGetValueW counts in bytes, not characters: 512 wide characters are 1024 bytes.
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG error = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
        L"Quorvane", RRF_RT_ANY, &type, data, &size);
    EXPECT(error == ERROR_SUCCESS);
    EXPECT(type == REG_SZ);
    EXPECT_EQ(win32::narrow(data), command);

    store->remove();
    EXPECT(!store->read().has_value());
}

void missingService()
{
    removeTestService();
    auto host = createCoreHost();
    // Shows that the service manager can be reached, so the null results below mean a missing
    // service and not an unreachable manager.
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT(manager != nullptr);
    CloseServiceHandle(manager);
    for (std::uint32_t access : {kServiceAccessStart, kServiceAccessStop, kServiceAccessQuery})
        EXPECT(host->openService(access) == nullptr);
}

void installedService()
{
    removeTestService();
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT(manager != nullptr);
    // The quotes keep a path with spaces in one piece. No arguments follow it, and that is what
    // makes the helper run as a service.
    const std::wstring binary = L"\"" + win32::widen(helperPath()) + L"\"";
    const SC_HANDLE created = CreateServiceW(manager, L"QuorvaneService", L"Quorvane test service", SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr,
        nullptr, nullptr, nullptr);
    EXPECT(created != nullptr);
    // Both handles are closed now because an open service handle would delay the removal at the
    // end of the test.
    CloseServiceHandle(created);
    CloseServiceHandle(manager);

    auto host = createCoreHost();
    EXPECT(host->openService(kServiceAccessQuery) != nullptr);
    auto service = host->openService(kServiceAccessStart);
    EXPECT(service != nullptr);
    if (!service)
        return;
    // start gives a Windows error code, with 0 for success. The helper's service runs until it is
    // told to stop, so a second start must be refused as already running.
    EXPECT(service->start() == 0);
    EXPECT(service->start() == kErrorServiceAlreadyRunning);
    service.reset();
    // A successful start does not mean that the service has reported itself running yet, so the
    // state is polled.
    EXPECT(waitForState(*host, ServiceState::running));

    auto stopping = host->openService(kServiceAccessStop);
    EXPECT(stopping && stopping->controlStop());
    stopping.reset();
    // The service must have stopped before it is removed, or it could still be found by the last
    // check.
    EXPECT(waitForState(*host, ServiceState::stopped));

    removeTestService();
    EXPECT(host->openService(kServiceAccessQuery) == nullptr);
}

void elevatedLaunchQuotesArguments()
{
    const std::string dir = scratchDirectory("runas");
    const std::string out = dir + "\\args.txt";
    // A file from an earlier run could satisfy the comparison below even if this launch wrote
    // nothing.
    DeleteFileW(win32::widen(out).c_str());
    auto host = createCoreHost();
    // The helper uses up "record" and the file name and writes the other three arguments one per
    // line. If the path with the space lost its quoting, it would arrive as two arguments and give
    // an extra line.
    auto process = host->runas({helperPath(), {"record", out, "C:\\home dir\\\xE6\x95\xB0", "--home", "plain"}});
    EXPECT(process != nullptr);
    if (!process)
        return;
    // Starting from timeout lets the loop begin. It waits in slices of 100 ms, up to 100 of them
    // or about 10 seconds, and stops at the first other result; the file is read after that, when
    // the helper has finished writing.
    WaitResult result = WaitResult::timeout;
    for (int i = 0; i < 100 && result == WaitResult::timeout; ++i)
        result = process->wait(100ms);
    EXPECT(result == WaitResult::exited);
    EXPECT_EQ(readFile(out), std::string("C:\\home dir\\\xE6\x95\xB0\n--home\nplain\n"));
}

void childProcesses()
{
    auto host = createCoreHost();
    auto silent = host->startChild({helperPath(), {"exit", "5"}});
    const ProcessResult five = awaitChild(*silent);
    EXPECT(five.exitCode == 5);
    EXPECT(five.out.empty() && five.err.empty());
    EXPECT_EQ(processSummary(five), std::string("exit=5"));

    // The helper writes "result text" to standard output and "  boom \n" to standard error, then
    // exits with 3. The summary keeps only the error text, with the blanks around it trimmed.
    auto talking = host->startChild({helperPath(), {"output"}});
    EXPECT_EQ(processSummary(awaitChild(*talking)), std::string("exit=3 boom"));

    // A program that cannot be started must be reported by startChild itself, as a SystemError.
    // Another kind of std::exception would pass this handler and fail the case in runAll.
    bool thrown = false;
    try {
        host->startChild({"C:\\no such dir\\missing.exe", {}});
    } catch (const SystemError &) {
        thrown = true;
    }
    EXPECT(thrown);
}

void detachedProcessKeepsArgumentsIntact()
{
    const std::string dir = scratchDirectory("detached");
    const std::string out = dir + "\\args.txt";
    DeleteFileW(win32::widen(out).c_str());
    auto host = createCoreHost();
    auto process
        = host->startDetached({helperPath(), {"record", out, "ipc", "--home", "C:\\Users\\A B\\\xE6\x95\xB0"}});
    // The wait is for the file and not for the process, so this also holds if the helper has
    // already ended.
    EXPECT(waitForFile(out));
    EXPECT_EQ(readFile(out), std::string("ipc\n--home\nC:\\Users\\A B\\\xE6\x95\xB0\n"));

    bool thrown = false;
    try {
        // Here the directory exists and only the program is missing, unlike the path in
        // childProcesses.
        host->startDetached({dir + "\\missing.exe", {}});
    } catch (const SystemError &) {
        thrown = true;
    }
    EXPECT(thrown);
}

void waitAndTerminate()
{
    auto host = createCoreHost();
    auto sleeper = host->startDetached({helperPath(), {"sleep"}});
    // The helper sleeps for a minute, so it must still be running after 100 ms. An exit within the
    // 5 seconds below can then only come from terminate, not from the sleep running out.
    EXPECT(sleeper->wait(100ms) == WaitResult::timeout);
    sleeper->terminate();
    EXPECT(sleeper->wait(5000ms) == WaitResult::exited);
}

void forcedStopByImageName()
{
    // A process named like the core, in a program directory of its own.
    const std::string dir = scratchDirectory("core");
    const std::string core = dir + "\\quorvane-core.exe";
    // Windows takes a process's image name from its file, so the copy runs as quorvane-core.exe.
    // FALSE lets it replace a copy left by an earlier run.
    CopyFileW(win32::widen(helperPath()).c_str(), win32::widen(core).c_str(), FALSE);
    auto host = createCoreHost(dir);
    EXPECT_EQ(host->coreExecutable(), core);
    auto running = host->startDetached({core, {"sleep"}});
    // Shows that the process is alive first, so that its exit below can be put down to the forced
    // stop.
    EXPECT(running->wait(200ms) == WaitResult::timeout);
    auto kill = host->forceStopCore({});
    // Waits for the stop command to finish but ignores its result; what counts is that the target
    // itself has exited.
    awaitChild(*kill);
    EXPECT(running->wait(5000ms) == WaitResult::exited);

    // The elevated fallback names taskkill under the system root.
    SetEnvironmentVariableW(L"SystemRoot", L"D:\\Win");
    EXPECT_EQ(host->elevatedForceStopCommand({})->file, std::string("D:\\Win\\System32\\taskkill.exe"));
    // Null deletes the variable, also for the cases that follow, and the command must then fall
    // back to C:\Windows.
    SetEnvironmentVariableW(L"SystemRoot", nullptr);
    EXPECT_EQ(host->elevatedForceStopCommand({})->file, std::string("C:\\Windows\\System32\\taskkill.exe"));
}

void programDirectoryListing()
{
    const std::string dir = scratchDirectory("listing");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // listing.
    std::ofstream(std::filesystem::path(win32::widen(dir + "\\unins000.exe"))) << "x";
    auto host = createCoreHost(dir);
    const auto names = host->listProgramDirectory();
    // Entries are bare names without the directory, and "." and ".." are left out, or the count
    // would be 3.
    EXPECT(names.has_value() && names->size() == 1 && names->front() == "unins000.exe");
    EXPECT(host->portableMarker().empty());
    // A directory that cannot be listed gives no value, which differs from an empty list.
    EXPECT(!createCoreHost(dir + "\\missing")->listProgramDirectory().has_value());
}

// Runs the connector as the app's loop does, pausing between attempts; `beforeAttempt` runs before
// each one. Returns the last step and how long the longest single attempt took.
PipeConnector::Step runConnector(
    PipeConnector &connector, const std::function<void(int)> &beforeAttempt, std::chrono::milliseconds *longest)
{
    // The loop has no limit of its own: it ends when the connector answers with something other
    // than retry.
    for (int attempt = 0;; ++attempt) {
        beforeAttempt(attempt);
        // The clock starts after the callback and is read before the pause, so only time spent
        // inside attempt counts. `longest` only ever grows, so callers start it at zero.
        const auto began = std::chrono::steady_clock::now();
        const PipeConnector::Step step = connector.attempt();
        *longest = std::max(
            *longest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began));
        if (step.kind != PipeConnector::Step::Kind::retry)
            return step;
        Sleep(static_cast<DWORD>(step.pause.count()));
    }
}

void busyPipeIsRetriedWithoutBlocking()
{
    // The process id keeps test runs at the same time from sharing a pipe.
    const std::string name = "\\\\.\\pipe\\quorvane-test-busy-" + std::to_string(GetCurrentProcessId());
    // A server with a single instance, taken by a first client: the pipe is busy.
    const HANDLE server = CreateNamedPipeW(win32::widen(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    EXPECT(server != INVALID_HANDLE_VALUE);
    // A client can open a new pipe instance before the server calls ConnectNamedPipe. This one
    // takes the only instance, so the next open must report the pipe as busy.
    const PipeOpenResult first = openPipeOnce(name);
    EXPECT(first.error == 0);
    const PipeOpenResult busy = openPipeOnce(name);
    EXPECT_EQ(std::to_string(busy.error), std::to_string(kErrorPipeBusy));

    // The first client leaves after a few attempts and the server listens again: the next
    // attempt opens the pipe. No attempt waits for the pipe the way WaitNamedPipe would.
    OVERLAPPED listening {};
    // This structure and its event must outlive the connect started in the callback, which may
    // still be pending when the callback returns.
    listening.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PipeConnector connector([&name] { return openPipeOnce(name); });
    std::chrono::milliseconds longest {0};
    const PipeConnector::Step opened = runConnector(
        connector,
        [&](int attempt) {
            // Attempts count from 0, so attempts 0 to 4 meet the busy pipe and the one right after
            // this callback can open it.
            if (attempt != 5)
                return;
            closePipeHandle(first.handle);
            // The order matters: the instance has to be disconnected from the old client before it
            // can listen for a new one. The connect call does not block, since the server was
            // created for overlapped use.
            DisconnectNamedPipe(server);
            ConnectNamedPipe(server, &listening);
        },
        &longest);
    EXPECT(opened.kind == PipeConnector::Step::Kind::connected);
    EXPECT(longest < std::chrono::milliseconds(200));
    // The handle works for overlapped writes the server reads.
    OVERLAPPED writing {};
    writing.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    // An overlapped write may finish at once or report ERROR_IO_PENDING, and both are fine. The
    // byte count is taken from GetOverlappedResult, which waits here because its last argument is
    // TRUE.
    if (!WriteFile(reinterpret_cast<HANDLE>(opened.handle), "ping\n", 5, nullptr, &writing))
        EXPECT(GetLastError() == ERROR_IO_PENDING);
    EXPECT(GetOverlappedResult(reinterpret_cast<HANDLE>(opened.handle), &writing, &written, TRUE) && written == 5);
    char received[8] = {};
    OVERLAPPED reading {};
    reading.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD read = 0;
    if (!ReadFile(server, received, 5, nullptr, &reading))
        EXPECT(GetLastError() == ERROR_IO_PENDING);
    EXPECT(GetOverlappedResult(server, &reading, &read, TRUE) && read == 5);
    // The string is built from the byte count, as the pipe delivers no terminating zero.
    EXPECT_EQ(std::string(received, read), std::string("ping\n"));
    closePipeHandle(opened.handle);
    // The events go last, once the write and the read have been waited for and the client has
    // connected.
    for (const HANDLE event : {listening.hEvent, writing.hEvent, reading.hEvent})
        CloseHandle(event);
    CloseHandle(server);
}

void absentPipeGivesUpAfterTheWindow()
{
    const std::string name = "\\\\.\\pipe\\quorvane-test-absent-" + std::to_string(GetCurrentProcessId());
    PipeConnector connector(
        [&name] { return openPipeOnce(name); }, std::chrono::milliseconds(20), std::chrono::milliseconds(300));
    std::chrono::milliseconds longest {0};
    // This clock covers the whole run with its pauses, unlike `longest`, which runConnector needs
    // but this test does not check.
    const auto began = std::chrono::steady_clock::now();
    const PipeConnector::Step step = runConnector(
        connector, [](int) {}, &longest);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT(step.kind == PipeConnector::Step::Kind::failed);
    EXPECT_EQ(std::to_string(step.error), std::to_string(kErrorFileNotFound));
    // The lower bound is the 300 ms window less one 20 ms pause, as the connector may stop when
    // another pause would not fit. The upper bound leaves room for a slow machine.
    EXPECT(took >= std::chrono::milliseconds(280) && took < std::chrono::milliseconds(2000));

    // Any other error ends at once: a directory is no pipe.
    PipeConnector denied([] { return openPipeOnce(scratchDirectory("pipe")); });
    // One direct call is enough: a retry answer would fail the check on the next line.
    const PipeConnector::Step refused = denied.attempt();
    EXPECT(refused.kind == PipeConnector::Step::Kind::failed);
    EXPECT(refused.error != kErrorFileNotFound && refused.error != kErrorPipeBusy);
}

} // namespace

int main()
{
    // The cases run in this order in one process, so changes to the environment, the registry or
    // the disk carry over to later ones.
    return check::runAll({
        {"text helpers", textHelpers},
        {"run key", runKey},
        {"missing service", missingService},
        {"installed service", installedService},
        {"elevated launch quotes arguments", elevatedLaunchQuotesArguments},
        {"child processes", childProcesses},
        {"detached process keeps arguments intact", detachedProcessKeepsArgumentsIntact},
        {"wait and terminate", waitAndTerminate},
        {"forced stop by image name", forcedStopByImageName},
        {"program directory listing", programDirectoryListing},
        {"busy pipe is retried without blocking", busyPipeIsRetriedWithoutBlocking},
        {"absent pipe gives up after the window", absentPipeGivesUpAfterTheWindow},
    });
}
