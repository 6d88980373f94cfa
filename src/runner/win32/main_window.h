#pragma once
// The runner's main window on Windows: one window class, registered on first use and unregistered
// with the last window object; the window created hidden at a DPI-scaled origin and size, with the
// engine's view as its child content; and the window procedure, which offers every message to the
// engine's top-level delegates (the tray plug-in's among them) before its own handling, and hands
// links forwarded by later starts (single_instance_win32.h) to the engine.
//
// How the windows relate on Windows: this window is the program's one top-level window and owns
// three roles. It is the single-instance target (found by class and title, the only window that
// accepts WM_COPYDATA from a lower integrity level), the tray icon's owner (the shell's callbacks
// arrive here and reach the tray plug-in through the engine's top-level delegates), and the owner of
// the message loop (its destruction posts the quit that ends runRunnerProcess). The app's window is
// the engine's view, made a child of this window and sized to its client area; the app shows, hides
// and raises it by acting on this window (never a separate top level), so a second start that
// restores this window shows the app. The tray's Exit reaches the app logic through the plug-in;
// the app leaves by posting WM_CLOSE to this window (never destroying it from inside a plug-in's
// call: the engine and its plug-ins go with it), the engine shuts down with its plug-ins first,
// then the loop ends. Links that arrive while the view is still being made (the engine may pump
// messages while it starts) are kept and handed over, in order, once it exists.

#include "runner/win32/runner_engine.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::runner {

// Logical pixels times DPI / 96, each value truncated toward zero.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowGeometry scaleForDpi(const WindowGeometry &logical, UINT dpi);

class MainWindow {
public:
    // Starts the engine in a view of the given client size and registers its plug-ins; null when
    // the engine has no view.
    using ViewFactory = std::function<std::unique_ptr<EngineView>(int width, int height)>;
    // The DPI of a monitor (the engine answers it in the runner).
    using MonitorDpi = std::function<UINT(HMONITOR)>;

    static constexpr const wchar_t *kClassName = L"QUORVANE_RUNNER_WINDOW";
    static constexpr const wchar_t *kTitle = L"Quorvane";

    explicit MainWindow(ViewFactory viewFactory, MonitorDpi monitorDpi = {});
    ~MainWindow();
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    // Creates the window hidden; false (and no window) when the window or its view could not be made.
    bool create(const std::wstring &title, POINT origin, SIZE size);
    void destroy();
    // Ends the message loop when the window is destroyed.
    void setQuitOnClose(bool quit) { _quitOnClose = quit; }

    HWND handle() const { return _window; }
    HWND content() const { return _view ? _view->window() : nullptr; }

    static bool classRegistered();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool onCreate();

    ViewFactory _viewFactory;
    MonitorDpi _monitorDpi;
    HWND _window = nullptr;
    std::unique_ptr<EngineView> _view;
    std::vector<std::string> _pendingLinks;
    bool _quitOnClose = false;
};

} // namespace quorvane::runner
