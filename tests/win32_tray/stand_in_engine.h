#pragma once
// An engine view for the runner's tests: the Qt-free engine host with a STATIC window as its view.
// What the runner asks of it, and the state of the plug-ins when it is shut down, become notes.

#include "engine/engine_host.h"
#include "runner/win32/runner_engine.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvane::test {

class StandInView : public runner::EngineView {
public:
    using Note = std::function<void(const std::string &line)>;

    explicit StandInView(Note note);
    // Notes "engine shut down: delegates yes|no -> yes|no, tray icon shown|gone, tray plug-in
    // answers yes|no, loop end asked yes|no", read just after the host's registrars (and plug-ins)
    // are gone; the last part says whether the message loop was already asked to end.
    ~StandInView() override;

    HWND window() const override { return _view; }
    engine::PluginRegistrar &registrarForPlugin(const std::string &name) override;
    std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void reloadSystemFonts() override { _note("fonts reloaded"); }
    void openLaunchLink(const std::string &link) override { _note("link " + link); }

    engine::EngineHost &host() { return *_host; }

private:
    Note _note;
    HWND _view = nullptr;
    std::unique_ptr<engine::EngineHost> _host;
};

} // namespace quorvane::test
