// The engine adapter quorvane.exe is linked with in the Windows test tree: it starts a stand-in
// view with the real tray plug-in and notes, one line at a time, what the runner asked of it into
// the file named by QUORVANE_RUNNER_NOTES. QUORVANE_RUNNER_REFUSE_VIEW makes the view fail.
#include "runner/win32/main_window.h"
#include "runner/win32/runner_engine.h"
#include "runner/win32/win32_arguments.h"
#include "tray_plugin/desktop_tray_plugin_c_api.h"

#include "stand_in_engine.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvane::runner {

namespace {

void note(const std::string &line)
{
    const wchar_t *path = ::_wgetenv(L"QUORVANE_RUNNER_NOTES");
    if (!path)
        return;
    if (FILE *file = ::_wfopen(path, L"ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Plug-in libraries this system does not have: their registration is only noted.
void registerDeepLinks(QuorvanePluginRegistrarRef)
{
    note("registered DeepLinksPlugin");
}
void registerWindowManager(QuorvanePluginRegistrarRef)
{
    note("registered WindowManagerPlugin");
}
void registerTray(QuorvanePluginRegistrarRef registrar)
{
    note("registered DesktopTrayPlugin");
    DesktopTrayPluginRegisterWithRegistrar(registrar);
}

class StandInEngine : public RunnerEngine {
public:
    ~StandInEngine() override
    {
        WNDCLASSEXW info {};
        info.cbSize = sizeof info;
        const bool registered = ::GetClassInfoExW(::GetModuleHandleW(nullptr), MainWindow::kClassName, &info) != 0;
        note(std::string("window class left registered: ") + (registered ? "yes" : "no"));
    }

    std::wstring assetDirectoryName() const override { return L"stand_in_assets"; }
    UINT monitorDpi(HMONITOR) override { return 72; }

    std::unique_ptr<EngineView> createView(int width, int height, const EngineProject &project) override
    {
        // COM is already apartment-threaded here: initialising it again that way answers S_FALSE.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        note(std::string("com ") + (com == S_FALSE ? "apartment-threaded" : "not set up"));
        if (SUCCEEDED(com))
            ::CoUninitialize();
        note("assets " + toUtf8(project.assetsPath.c_str()));
        note("icu " + toUtf8(project.icuDataPath.c_str()));
        note("app " + toUtf8(project.appLibraryPath.c_str()));
        std::string arguments = "arguments";
        for (const std::string &argument : project.entryArguments)
            arguments += " [" + argument + "]";
        note(arguments);
        if (::_wgetenv(L"QUORVANE_RUNNER_REFUSE_VIEW")) {
            note("view refused");
            return nullptr;
        }
        note("view " + std::to_string(width) + "x" + std::to_string(height));
        std::printf("stand-in view started\n");
        std::fflush(stdout);
        return std::make_unique<test::StandInView>(note);
    }

    void resynchroniseOutputStreams() override { note("output streams resynchronised"); }

    std::vector<PluginEntry> plugins() const override
    {
        // Not in registration order: the runner orders them.
        return {{"WindowManagerPlugin", registerWindowManager}, {"DesktopTrayPlugin", registerTray},
            {"DeepLinksPlugin", registerDeepLinks}};
    }
};

} // namespace

std::unique_ptr<RunnerEngine> createRunnerEngine()
{
    return std::make_unique<StandInEngine>();
}

} // namespace quorvane::runner
