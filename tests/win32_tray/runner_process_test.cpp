// The runner's process under wine: quorvane.exe, linked with a stand-in engine
// (stand_in_engine_adapter.cpp), started as real processes: the first start runs hidden with its plug-ins; a
// second start with a link hands it over, restores the first window and ends with 1; closing the
// window ends the first with 0 after the engine and its plug-ins are gone; a view that cannot be
// made ends the start with 1. Each process notes what its engine saw into a file read here.
#include "runner/win32/main_window.h"
#include "runner/win32/win32_arguments.h"

#include "check.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvane::runner;

namespace {

std::wstring directoryOf(const std::wstring &path)
{
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring executableDirectory()
{
    wchar_t path[MAX_PATH] {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return directoryOf(path);
}

struct Started {
    PROCESS_INFORMATION process {};
    bool ok = false;
};

class RunnerStarts {
public:
    RunnerStarts()
    {
        wchar_t base[MAX_PATH] {};
        ::GetTempPathW(MAX_PATH, base);
        _directory = std::wstring(base) + L"quorvane-runner-process." + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(_directory.c_str(), nullptr);
    }
    ~RunnerStarts()
    {
        for (const std::wstring &name : _names) {
            ::DeleteFileW(file(name + L".notes").c_str());
            ::DeleteFileW(file(name + L".out").c_str());
        }
        ::RemoveDirectoryW(_directory.c_str());
    }
    RunnerStarts(const RunnerStarts &) = delete;
    RunnerStarts &operator=(const RunnerStarts &) = delete;

    std::wstring file(const std::wstring &name) const { return _directory + L"\\" + name; }

    // Starts the runner with `arguments`; its notes go to `<name>.notes`, its standard output to
    // `<name>.out` (handed over, as a parent that captures the output does).
    Started start(const std::wstring &name, const std::wstring &arguments, bool refuseView = false)
    {
        _names.push_back(name);
        ::DeleteFileW(file(name + L".notes").c_str()); // left by an earlier run (wine reuses process ids)
        ::SetEnvironmentVariableW(L"QUORVANE_RUNNER_NOTES", file(name + L".notes").c_str());
        ::SetEnvironmentVariableW(L"QUORVANE_RUNNER_REFUSE_VIEW", refuseView ? L"1" : nullptr);
        SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
        const HANDLE output = ::CreateFileW(file(name + L".out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        std::wstring commandLine = L"\"" + executableDirectory() + L"\\quorvane.exe\" " + arguments;
        Started started;
        started.ok = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &started.process)
            != 0;
        ::CloseHandle(output);
        return started;
    }

    std::vector<std::string> notes(const std::wstring &name) const { return lines(file(name + L".notes")); }
    std::vector<std::string> output(const std::wstring &name) const { return lines(file(name + L".out")); }

private:
    static std::vector<std::string> lines(const std::wstring &path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back(); // text-mode output
            result.push_back(line);
        }
        return result;
    }

    std::wstring _directory;
    std::vector<std::wstring> _names;
};

// The exit code, or -1 when the process has not ended within the bound.
int waitForExit(const Started &started, DWORD milliseconds = 30000)
{
    if (!started.ok || ::WaitForSingleObject(started.process.hProcess, milliseconds) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(started.process.hProcess, &code);
    return int(code);
}

void close(Started &started)
{
    if (!started.ok)
        return;
    if (::WaitForSingleObject(started.process.hProcess, 0) != WAIT_OBJECT_0)
        ::TerminateProcess(started.process.hProcess, 99); // a failed check must not leave it running
    ::CloseHandle(started.process.hThread);
    ::CloseHandle(started.process.hProcess);
    started.ok = false;
}

// Polls until `done` holds or the process ends; false after 30 seconds.
template <typename Condition> bool waitUntil(const Started &started, Condition done)
{
    for (int i = 0; i < 600; ++i) {
        if (done())
            return true;
        if (!started.ok || ::WaitForSingleObject(started.process.hProcess, 50) == WAIT_OBJECT_0)
            return done();
    }
    return false;
}

void testRunnerProcess()
{
    RunnerStarts starts;
    const std::string data = toUtf8(executableDirectory().c_str()) + "\\data";
    const std::string link
        = "clash://install-config?url=https%3A%2F%2F127.0.0.1%3A9%2Fsub&name=\xE5\xB7\xA5\xE4\xBD\x9C";

    Started first = starts.start(L"first", L"--autostart caf\x00E9");
    EXPECT(first.ok);
    HWND window = nullptr;
    EXPECT(waitUntil(first, [&] { return (window = ::FindWindowW(MainWindow::kClassName, MainWindow::kTitle)); }));
    if (window) {
        EXPECT(!::IsWindowVisible(window)); // shown by the app logic, never by the runner
        RECT frame {};
        ::GetWindowRect(window, &frame);
        // (10, 10) 1280 x 720 at 72 DPI, truncated (larger windows than the test display are cut).
        EXPECT(frame.left == 7 && frame.top == 7);
        EXPECT(frame.right - frame.left == 960 && frame.bottom - frame.top == 540);
    }

    // A second start hands its link to the first and ends before it initialises anything.
    Started second = starts.start(L"second",
        L"\"" + std::wstring(L"clash://install-config?url=https%3A%2F%2F127.0.0.1%3A9%2Fsub&name=\x5DE5\x4F5C")
            + L"\"");
    EXPECT(waitForExit(second) == 1);
    EXPECT((starts.notes(L"second") == std::vector<std::string> {"window class left registered: no"}));
    EXPECT(waitUntil(first, [&] { return starts.notes(L"first").size() >= 10; }));
    if (window)
        EXPECT(::IsWindowVisible(window) && !::IsIconic(window));

    if (window)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT(waitForExit(first) == 0);
    EXPECT(::FindWindowW(MainWindow::kClassName, MainWindow::kTitle) == nullptr);
    const std::vector<std::string> notes = starts.notes(L"first");
    const std::vector<std::string> expected {"com apartment-threaded", "assets " + data + "\\stand_in_assets",
        "icu " + data + "\\icudtl.dat", "app " + data + "\\quorvane_app.dll", "arguments [--autostart] [caf\xC3\xA9]",
        "view", "registered DeepLinksPlugin", "registered DesktopTrayPlugin", "registered WindowManagerPlugin",
        "link " + link,
        "engine shut down: delegates yes -> no, tray icon gone, tray plug-in answers no, loop end asked no",
        "window class left registered: no"};
    EXPECT(notes.size() == expected.size());
    for (std::size_t i = 0; i < notes.size() && i < expected.size(); ++i) {
        if (expected[i] == "view")
            EXPECT(notes[i].rfind("view ", 0) == 0);
        else
            EXPECT_EQ(notes[i], expected[i]);
    }
    // Output handed over by the parent stays where it was sent.
    EXPECT((starts.output(L"first") == std::vector<std::string> {"stand-in view started"}));

    // No view: the start ends with 1 and leaves no window or window class behind.
    Started refused = starts.start(L"refused", L"", true);
    EXPECT(waitForExit(refused) == 1);
    const std::vector<std::string> refusedNotes = starts.notes(L"refused");
    EXPECT(refusedNotes.size() >= 2 && refusedNotes[refusedNotes.size() - 2] == "view refused");
    EXPECT(!refusedNotes.empty() && refusedNotes.back() == "window class left registered: no");

    close(first);
    close(second);
    close(refused);
}

// The program carries the runner's icon, manifest and version block (checked in full by the runner
// test, which is built from the same resource script).
void testProgramResources()
{
    const std::wstring program = executableDirectory() + L"\\quorvane.exe";
    const HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT(module != nullptr);
    if (!module)
        return;
    EXPECT(::FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON) != nullptr);
    EXPECT(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) != nullptr);
    EXPECT(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION) != nullptr);
    ::FreeLibrary(module);
}

} // namespace

int main()
{
    return check::runAll({{"runner process", testRunnerProcess}, {"program resources", testProgramResources}});
}
