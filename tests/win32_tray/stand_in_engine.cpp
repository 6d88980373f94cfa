/*
 * Runs a real engine host on a plain STATIC window, handing registrar requests and top-level
 * messages straight to it. The destructor samples the state, shuts the host down, samples again
 * and reports both halves in one note. A "destroy" call on the tray channel tells whether a
 * handler still answers after the shutdown.
 */
#include "stand_in_engine.h"

#include "tray_app_end.h"

namespace quorvane::test {

StandInView::StandInView(Note note)
    : _note(std::move(note))
    , _view(::CreateWindowExW(
          0, L"STATIC", L"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr))
    , _host(std::make_unique<engine::EngineHost>(engine::MessengerLink::Poster {}, _view))
{ }

StandInView::~StandInView()
{
    const HWND root = ::GetAncestor(_view, GA_ROOT);
    MSG quit {};
    // PM_NOREMOVE leaves WM_QUIT in the queue, so asking about it does not swallow it.
    const bool quitAsked = ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    const bool delegatesBefore = _host->hasWindowProcDelegates();
    _host->shutdown();
    TrayAppEnd app(_host->appMessenger());
    const bool trayAnswers = app.call("destroy").kind != engine::MethodReply::Kind::notImplemented;
    const auto yesNo = [](bool value) { return value ? "yes" : "no"; };
    _note(std::string("engine shut down: delegates ") + yesNo(delegatesBefore) + " -> "
        + yesNo(_host->hasWindowProcDelegates()) + ", tray icon " + (trayIconPresent(root) ? "shown" : "gone")
        + ", tray plug-in answers " + yesNo(trayAnswers) + ", loop end asked " + yesNo(quitAsked));
    _host.reset();
    // A child window is destroyed together with its parent, so the view may already be gone here.
    if (::IsWindow(_view))
        ::DestroyWindow(_view);
}

engine::PluginRegistrar &StandInView::registrarForPlugin(const std::string &name)
{
    return _host->registrarForPlugin(name);
}

std::optional<LRESULT> StandInView::offerTopLevelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto result = _host->handleTopLevelWindowProc(window, message, wParam, lParam);
    return result ? std::optional<LRESULT>(LRESULT(*result)) : std::nullopt;
}

} // namespace quorvane::test
