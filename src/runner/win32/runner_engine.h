#pragma once
// What the Windows runner needs of the UI engine, and nothing more: the engine's builds differ
// (the production engine, a stand-in in the tests), the runner's process stays the same.

#include "engine/plugin_registrar.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::runner {

// Where the engine finds the app: absolute paths under the executable's "data" directory, and the
// app logic's entry arguments (UTF-8, without the program path).
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::vector<std::string> entryArguments;
};

// A running engine with its view. Destroying it shuts the engine down, and with it the plug-ins
// registered through its registrars.
class EngineView {
public:
    virtual ~EngineView() = default;

    // The view's window; the main window makes it its child content.
    virtual HWND window() const = 0;
    // The registrar for a plug-in name.
    virtual engine::PluginRegistrar &registrarForPlugin(const std::string &name) = 0;
    // Offers a message of the main window to the top-level delegates; a value consumes it.
    virtual std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void reloadSystemFonts() = 0;
    // A launch link forwarded by a later start of the program ("" when it had none).
    virtual void openLaunchLink(const std::string &link) = 0;
};

// A native plug-in library's registration entry, by the name its registrar is asked for.
struct PluginEntry {
    std::string name;
    void (*registerWithRegistrar)(QuorvanePluginRegistrarRef registrar) = nullptr;
};

class RunnerEngine {
public:
    virtual ~RunnerEngine() = default;

    // The name of the engine's asset directory inside "data".
    virtual std::wstring assetDirectoryName() const = 0;
    virtual UINT monitorDpi(HMONITOR monitor) = 0;
    // Starts the app logic from the project in a view of the given client size; null when the
    // engine or its view could not be made.
    virtual std::unique_ptr<EngineView> createView(int width, int height, const EngineProject &project) = 0;
    // The C runtime's streams were reopened on a new console: the engine's own follow them.
    virtual void resynchroniseOutputStreams() = 0;
    // The plug-in libraries linked with this build; the runner registers them in its fixed order.
    virtual std::vector<PluginEntry> plugins() const = 0;
};

// The engine adapter linked into the executable (wWinMain starts the process with it).
std::unique_ptr<RunnerEngine> createRunnerEngine();

} // namespace quorvane::runner
