#pragma once
// The runner's main window on Windows: one window class, registered on first use and unregistered
// with the last window object; the window created hidden at a DPI-scaled origin and size, with the
// engine's view as its child content; and the window procedure, which offers every message to the
// engine's top-level delegates (the tray plug-in's among them) before its own handling, and hands
// links forwarded by later starts (single_instance_win32.h) to the engine.

#include "runner/win32/runner_engine.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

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
    bool _quitOnClose = false;
};

} // namespace quorvane::runner
