#include "runner/win32/runner_process.h"

#include "app/app_export.h"
#include "runner/win32/main_window.h"
#include "runner/win32/single_instance_win32.h"
#include "runner/win32/win32_arguments.h"

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <ios>

namespace quorvane::runner {

namespace {

constexpr POINT kOrigin {10, 10};
constexpr SIZE kSize {1280, 720};

bool hasClashScheme(const std::string &argument)
{
    constexpr char kScheme[] = "clash:";
    if (argument.size() < sizeof kScheme - 1)
        return false;
    for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i) {
        const char c = argument[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kScheme[i])
            return false;
    }
    return true;
}

std::wstring executableDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

// Standard output and error onto the console; a stream that cannot be reopened takes over the
// descriptor of standard output instead. Failures are ignored: output is a convenience here.
void redirectStandardStreams(RunnerEngine &engine)
{
    if (!::_wfreopen(L"CONOUT$", L"w", stdout))
        ::_dup2(::_fileno(stdout), 1);
    if (!::_wfreopen(L"CONOUT$", L"w", stderr))
        ::_dup2(::_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine.resynchroniseOutputStreams();
}

// Output goes to the console the program was started from. A GUI program's streams lead nowhere
// unless its parent handed it some (a pipe, a file): those are kept. Without a parent console a
// console is made only for a debugger.
void attachConsole(RunnerEngine &engine)
{
    const HANDLE handedOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const bool outputHandedOver = handedOutput && handedOutput != INVALID_HANDLE_VALUE;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!outputHandedOver)
            redirectStandardStreams(engine);
        return;
    }
    if (::IsDebuggerPresent() && ::AllocConsole())
        redirectStandardStreams(engine);
}

} // namespace

std::string launchLinkFrom(const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        if (hasClashScheme(argument))
            return argument;
    }
    return {};
}

EngineProject engineProject(const std::wstring &executableDirectory, const std::wstring &assetDirectoryName,
    std::vector<std::string> entryArguments)
{
    const std::wstring data = executableDirectory + L"\\data";
    return {data + L"\\" + assetDirectoryName, data + L"\\icudtl.dat", data + L"\\" QUORVANE_APP_LIBRARY_FILE,
        std::move(entryArguments)};
}

void registerPlugins(EngineView &view, const std::vector<PluginEntry> &plugins)
{
    for (const char *name : kPluginOrder) {
        for (const PluginEntry &plugin : plugins) {
            if (plugin.name == name && plugin.registerWithRegistrar)
                plugin.registerWithRegistrar(view.registrarForPlugin(plugin.name).handle());
        }
    }
}

int runRunnerProcess(RunnerEngine &engine)
{
    std::vector<std::string> arguments = commandLineArguments(::GetCommandLineW());

    // A second start hands its link over before it initialises anything.
    if (const HWND running = findRunningInstance(MainWindow::kClassName, MainWindow::kTitle)) {
        forwardToRunningInstance(running, launchLinkFrom(arguments));
        return 1;
    }

    attachConsole(engine);
    // Plug-ins use COM on this thread (shell, dialogs).
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const EngineProject project
        = engineProject(executableDirectory(), engine.assetDirectoryName(), std::move(arguments));

    int exitCode = 1;
    {
        MainWindow window(
            [&](int width, int height) {
                std::unique_ptr<EngineView> view = engine.createView(width, height, project);
                if (view && view->window())
                    registerPlugins(*view, engine.plugins());
                return view;
            },
            [&](HMONITOR monitor) { return engine.monitorDpi(monitor); });
        if (window.create(MainWindow::kTitle, kOrigin, kSize)) {
            window.setQuitOnClose(true);
            MSG message {};
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            exitCode = 0;
        }
        if (SUCCEEDED(com))
            ::CoUninitialize();
    } // the window object goes after COM, and with the last one the window class
    return exitCode;
}

} // namespace quorvane::runner
