#pragma once
// The Windows runner's process from start to exit: one instance, the console, COM, the engine
// project, the hidden main window with the engine and its plug-ins, and the message loop.

#include "runner/win32/runner_engine.h"

#include <string>
#include <vector>

namespace quorvane::runner {

// The plug-in names, in the order the runner registers them. An engine build registers those of
// its plug-in libraries it links; the others are skipped.
inline constexpr const char *kPluginOrder[] = {"DeepLinksPlugin", "DesktopLifecyclePlugin", "DesktopTrayPlugin",
    "LocalNotificationsPlugin", "ScreenInfoPlugin", "SharePlugin", "UrlLauncherPlugin", "WindowManagerPlugin"};

// The launch link among the start arguments: the first "clash:" URI, "" when there is none.
std::string launchLinkFrom(const std::vector<std::string> &arguments);

// The project for an executable in `executableDirectory` (no trailing separator).
EngineProject engineProject(const std::wstring &executableDirectory, const std::wstring &assetDirectoryName,
    std::vector<std::string> entryArguments);

// Registers the engine's plug-ins through its registrars, in kPluginOrder.
void registerPlugins(EngineView &view, const std::vector<PluginEntry> &plugins);

// Runs the program; the result is the process's exit code: 1 when another instance runs (it gets
// this start's launch link) or the window could not be made, 0 when the message loop has ended.
int runRunnerProcess(RunnerEngine &engine);

} // namespace quorvane::runner
