#pragma once
// The runner's main window on Windows: one window class, registered on first use and unregistered
// with the last window object; the window created hidden at a DPI-scaled origin and size, with the
// engine's view as its child content; and the window procedure, which offers every message to the
// engine's top-level delegates (the tray plug-in's among them) before its own handling.

#include "engine/engine_host.h"

#include <windows.h>

#include <functional>
#include <optional>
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

// What the engine's view controller gives the window.
struct WindowContent {
    HWND view = nullptr; // the engine view's window, made the child content
    engine::EngineHost *host = nullptr; // offered every message first
    std::function<void()> destroy; // shuts the engine and its plug-ins down
    std::function<void()> reloadSystemFonts;
};

class MainWindow {
public:
    // Creates the content for a client area of the given size; nothing when the engine has no view.
    using ContentFactory = std::function<std::optional<WindowContent>(int width, int height)>;
    // The DPI of a monitor (the engine answers it in the runner).
    using MonitorDpi = std::function<UINT(HMONITOR)>;

    static constexpr const wchar_t *kClassName = L"QUORVANE_RUNNER_WINDOW";
    static constexpr const wchar_t *kTitle = L"Quorvane";

    explicit MainWindow(ContentFactory content, MonitorDpi monitorDpi = {});
    ~MainWindow();
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    // Creates the window hidden; false when the window or its content could not be made.
    bool create(const std::wstring &title, POINT origin, SIZE size);
    void destroy();
    // Ends the message loop when the window is destroyed.
    void setQuitOnClose(bool quit) { _quitOnClose = quit; }

    HWND handle() const { return _window; }
    HWND content() const { return _content ? _content->view : nullptr; }
    // Links forwarded by later starts of the program (single_instance_win32.h).
    std::function<void(const std::string &link)> onForwardedLink;

    static bool classRegistered();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool onCreate();

    ContentFactory _contentFactory;
    MonitorDpi _monitorDpi;
    HWND _window = nullptr;
    std::optional<WindowContent> _content;
    bool _quitOnClose = false;
};

} // namespace quorvane::runner
