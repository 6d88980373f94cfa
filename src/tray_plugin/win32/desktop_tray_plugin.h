#pragma once
// The tray plug-in on Windows: the main window's notification-area icon and its popup menu,
// driven over the "desktop_tray" channel. It creates no window: it listens to the main window
// through the host's top-level window-message delegate.

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>

namespace quorvane::tray {

inline constexpr UINT kTrayCallbackMessage = WM_USER + 100; // 1124
inline constexpr UINT kTrayIconId = 1;

class DesktopTrayPlugin : public engine::Plugin {
public:
    // Registers the plug-in with the registrar; only the first call in a process does anything.
    static void registerWithRegistrar(engine::PluginRegistrar &registrar);

    explicit DesktopTrayPlugin(engine::PluginRegistrar &registrar);
    ~DesktopTrayPlugin() override;

private:
    void handleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);
    std::optional<LRESULT> handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void setIcon(const engine::EncodableValue &arguments, engine::MethodResult &result);
    void setToolTip(const engine::EncodableValue &arguments);
    void popUpContextMenu(std::unique_ptr<engine::MethodResult> result);
    HWND rootWindow() const;
    void showTrayIcon();
    void removeTrayIcon();
    static void sendEvent(const char *method, const engine::EncodableValue &arguments = {});

    engine::PluginRegistrar &_registrar;
    NOTIFYICONDATAW _iconData;
    HMENU _menu = nullptr;
    bool _iconShown = false;
    int _windowProcDelegateId = -1;
    UINT _taskbarCreatedMessage = 0;
};

} // namespace quorvane::tray
