/*
 * Shows a notification-area icon with a popup menu, commanded over a method channel and reporting
 * clicks back over it. registerWithRegistrar makes the channel first, then the plug-in, whose
 * constructor hooks the main window's messages; from then on calls come in through
 * handleMethodCall, and mouse, menu and taskbar messages through handleWindowMessage. Both work on
 * one NOTIFYICONDATAW, which holds the current image and tip, and on _iconShown, which decides
 * between adding and modifying the icon. No lock guards this state, so it all has to stay on the
 * main window's thread.
 */
#include "tray_plugin/win32/desktop_tray_plugin.h"

#include "tray_plugin/desktop_tray_plugin_c_api.h"
#include "tray_plugin/tray_protocol.h"
#include "tray_plugin/win32/gdiplus_session.h"
#include "tray_plugin/win32/tray_icon_loader.h"
#include "tray_plugin/win32/tray_menu_builder.h"
#include "tray_plugin/win32/utf16.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace quorvane::tray {
namespace {

// Process-wide, touched only on the main window's thread: the window-message handler sends its
// events through the channel, and a second registration in the process does nothing.
std::unique_ptr<engine::MethodChannel> g_channel;
// Not reset when the plug-in is destroyed, so it cannot be registered again in the same process.
bool g_registered = false;

constexpr std::size_t kTipCapacity = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t); // 128

void copyTip(wchar_t (&target)[kTipCapacity], std::wstring_view text)
{
    // One place is kept for the terminator: a text of 200 units is cut to 127 with the zero at
    // index 127, one of 5 ends at index 5.
    const std::size_t length = std::min(text.size(), kTipCapacity - 1);
    std::wmemcpy(target, text.data(), length);
    target[length] = L'\0';
}

} // namespace

void DesktopTrayPlugin::registerWithRegistrar(engine::PluginRegistrar &registrar)
{
    if (g_registered)
        return;
    g_registered = true;
    g_channel = std::make_unique<engine::MethodChannel>(registrar.messenger(), kChannelName);
    auto plugin = std::make_unique<DesktopTrayPlugin>(registrar);
    // Moving the unique_ptr below leaves the object at the same address, and the destructor clears
    // the handler that holds this pointer.
    DesktopTrayPlugin *self = plugin.get();
    g_channel->setMethodCallHandler(
        [self](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            self->handleMethodCall(call, std::move(result));
        });
    registrar.addPlugin(std::move(plugin));
}

DesktopTrayPlugin::DesktopTrayPlugin(engine::PluginRegistrar &registrar)
    : _registrar(registrar)
{
    std::memset(&_iconData, 0, sizeof(_iconData));
    _menu = CreatePopupMenu();
    acquireGdiplus();
    _windowProcDelegateId = _registrar.registerTopLevelWindowProcDelegate(
        [this](void *window, std::uint32_t message, std::uintptr_t wParam,
            std::intptr_t lParam) -> std::optional<engine::WindowMessageResult> {
            return handleWindowMessage(static_cast<HWND>(window), message, wParam, lParam);
        });
    _taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
}

DesktopTrayPlugin::~DesktopTrayPlugin()
{
    // Done first, so no window message reaches the object while it is torn down.
    if (_windowProcDelegateId != -1)
        _registrar.unregisterTopLevelWindowProcDelegate(_windowProcDelegateId);
    // The channel outlives the plug-in: calls arriving later must not reach a destroyed object.
    if (g_channel)
        g_channel->setMethodCallHandler({});
    removeTrayIcon();
    if (_menu)
        DestroyMenu(_menu);
    releaseGdiplus();
}

void DesktopTrayPlugin::handleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result)
{
    // Only the popup branch gives `result` away, and it reads no arguments, so the catch below
    // still has a result to answer with.
    try {
        if (call.method == kSetIcon) {
            setIcon(call.arguments, *result);
        } else if (call.method == kSetToolTip) {
            setToolTip(call.arguments);
            result->success(true);
        } else if (call.method == kSetContextMenu) {
            buildMenu(_menu, readMenuArgument(call.arguments));
            result->success(true);
        } else if (call.method == kPopUpContextMenu) {
            popUpContextMenu(std::move(result));
        } else if (call.method == kDestroy) {
            removeTrayIcon();
            result->success(true);
        } else {
            result->notImplemented();
        }
    } catch (const ArgumentError &e) {
        result->error(kBadArguments, e.message);
    }
}

void DesktopTrayPlugin::setIcon(const engine::EncodableValue &arguments, engine::MethodResult &result)
{
    const std::string path = readStringArgument(arguments, "iconPath");
    HICON icon = loadTrayIcon(utf8ToUtf16(path));
    if (!icon) {
        result.error(kIconLoadFailed, iconLoadFailedMessage(path));
        return;
    }
    // Null on the first call and after a "destroy", when there is no old image to free.
    HICON previous = _iconData.hIcon;
    _iconData.hIcon = icon;
    showTrayIcon();
    // The shell keeps its own copy: the old image can go once the new one is handed over.
    if (previous)
        DestroyIcon(previous);
    result.success(true);
}

void DesktopTrayPlugin::setToolTip(const engine::EncodableValue &arguments)
{
    const std::wstring tip = utf8ToUtf16(readStringArgument(arguments, "toolTip"));
    _iconData.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    copyTip(_iconData.szTip, tip);
    // Before the icon is shown the text is only stored; the next add picks it up.
    if (_iconShown)
        Shell_NotifyIconW(NIM_MODIFY, &_iconData);
}

void DesktopTrayPlugin::popUpContextMenu(std::unique_ptr<engine::MethodResult> result)
{
    HWND root = rootWindow();
    HMENU menu = _menu;
    POINT cursor {};
    GetCursorPos(&cursor);
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(root);
    // Modal: returns when the menu closes. A selection reaches the main window later as WM_COMMAND.
    // Nothing of the plug-in is touched after it returns: the window could have gone meanwhile.
    TrackPopupMenu(menu, TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, root, nullptr);
    result->success(true);
}

HWND DesktopTrayPlugin::rootWindow() const
{
    return GetAncestor(static_cast<HWND>(_registrar.viewWindow()), GA_ROOT);
}

void DesktopTrayPlugin::showTrayIcon()
{
    if (!_iconData.hIcon)
        return;
    if (!_iconShown) {
        // Saved because the memset below wipes the whole structure, and a tip set earlier has to
        // survive into the add.
        wchar_t tip[kTipCapacity];
        copyTip(tip, _iconData.szTip);
        HICON icon = _iconData.hIcon;
        std::memset(&_iconData, 0, sizeof(_iconData));
        _iconData.cbSize = sizeof(NOTIFYICONDATAW);
        _iconData.hWnd = rootWindow();
        _iconData.uID = kTrayIconId;
        _iconData.hIcon = icon;
        copyTip(_iconData.szTip, tip);
        _iconData.uCallbackMessage = kTrayCallbackMessage;
        _iconData.uFlags = NIF_ICON | NIF_MESSAGE | (tip[0] != L'\0' ? NIF_TIP : 0);
        Shell_NotifyIconW(NIM_ADD, &_iconData);
    } else {
        // Uses the flags left by the add or by setToolTip; both hold NIF_ICON, so a new image is
        // taken.
        Shell_NotifyIconW(NIM_MODIFY, &_iconData);
    }
    _iconShown = true;
}

void DesktopTrayPlugin::removeTrayIcon()
{
    // Reached from "destroy", WM_DESTROY and the destructor; once one has removed the icon, the
    // flag makes the others do nothing. The tip text is kept, so an icon set later shows it again.
    if (!_iconShown)
        return;
    Shell_NotifyIconW(NIM_DELETE, &_iconData);
    // Cleared with the icon, so a later "setIcon" never destroys a handle twice.
    if (_iconData.hIcon)
        DestroyIcon(_iconData.hIcon);
    _iconData.hIcon = nullptr;
    _iconShown = false;
}

void DesktopTrayPlugin::sendEvent(const char *method, const engine::EncodableValue &arguments)
{
    if (g_channel)
        g_channel->invokeMethod(method, arguments);
}

std::optional<LRESULT> DesktopTrayPlugin::handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The icon names the main window as its owner, so it is deleted while that window still
    // exists.
    case WM_DESTROY: removeTrayIcon(); return std::nullopt;
    case WM_COMMAND:
        // The low 32 bits become the id with the sign kept: 0xFFFFFFFF arrives as -1.
        sendEvent(kOnMenuItemClick,
            menuItemClickArguments(static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam & 0xFFFFFFFFu))));
        return std::nullopt;
    case kTrayCallbackMessage:
        // For this icon lParam carries the mouse message itself, as no NIM_SETVERSION call asks
        // for the newer layout.
        switch (lParam) {
        case WM_LBUTTONDOWN: sendEvent(kOnMouseDown); return std::nullopt;
        case WM_LBUTTONUP: sendEvent(kOnMouseUp); return std::nullopt;
        case WM_RBUTTONDOWN: sendEvent(kOnRightMouseDown); return std::nullopt;
        case WM_RBUTTONUP: sendEvent(kOnRightMouseUp); return std::nullopt;
        default: return DefWindowProcW(window, message, wParam, lParam);
        }
    default: break;
    }
    // A failed registration gives 0, which is also WM_NULL; without the check that message would
    // count as a new taskbar.
    const bool taskbarCreated = _taskbarCreatedMessage != 0 && message == _taskbarCreatedMessage;
    const bool resumed
        = message == WM_POWERBROADCAST && (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND);
    // Clearing the flag makes showTrayIcon add the icon anew, since a restarted taskbar has lost
    // it. An icon never shown, or removed by "destroy", is not brought back.
    if ((taskbarCreated || resumed) && _iconShown) {
        _iconShown = false;
        showTrayIcon();
    }
    return std::nullopt;
}

} // namespace quorvane::tray

extern "C" DESKTOP_TRAY_PLUGIN_EXPORT void DesktopTrayPluginRegisterWithRegistrar(QuorvanePluginRegistrarRef registrar)
{
    if (auto *host = quorvane::engine::PluginRegistrar::fromHandle(registrar))
        quorvane::tray::DesktopTrayPlugin::registerWithRegistrar(*host);
}
