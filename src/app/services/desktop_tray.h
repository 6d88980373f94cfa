#pragma once
// The app's client of the native tray plug-in on the "desktop_tray" channel: it sets the icon and
// the popup menu, pops the menu up, and hands the plug-in's events to its listeners. It keeps the
// menu last sent, because a click arrives as a bare command id and is resolved against it.
//
// A click can be on a menu the plug-in still shows while a newer one is on its way: such clicks
// are resolved against the menus sent since the last one the plug-in confirmed, newest first,
// so they are not lost. Ids are unique across those few menus (see desktop_tray_menu.h).
//
// The client lives for the whole process, also after the runner has torn the engine host down
// with the window; calls made then fail (see channel_call.h).

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/desktop_tray_menu.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvane {

// What happens on the tray icon; every operation does nothing unless overridden. They are called
// on the event loop and must not wait: asynchronous work is started, not awaited.
class DesktopTrayListener {
public:
    virtual ~DesktopTrayListener() = default;
    virtual void onTrayIconMouseDown() { }
    virtual void onTrayIconMouseUp() { }
    virtual void onTrayIconRightMouseDown() { }
    virtual void onTrayIconRightMouseUp() { }
    virtual void onTrayMenuItemClick(const TrayMenuItem &) { }
};

class DesktopTray {
public:
    // The process-wide client, created by the first call on `messenger` (the app's end of the
    // engine host); later calls return the same client whatever they pass.
    static DesktopTray &instance(engine::BinaryMessenger &messenger);
    // The client once it exists, else null.
    static DesktopTray *existing();

    explicit DesktopTray(engine::BinaryMessenger &messenger);
    ~DesktopTray();
    DesktopTray(const DesktopTray &) = delete;
    DesktopTray &operator=(const DesktopTray &) = delete;

    // The icon file: the program's directory, "data", the engine's asset directory (where it has
    // one), then "assets/icon.ico" as one component.
    QString iconPath() const;
    // The program's directory the icon path starts from (tests point it elsewhere).
    void setExecutableDirectory(QString directory) { _executableDirectory = std::move(directory); }

    // Each completes when the plug-in has answered; an error answer fails with
    // ChannelCallException ("ICON_LOAD_FAILED" for an icon that cannot be loaded).
    QCoro::Task<> setIcon();
    // Stores `menu` as the current menu first, then sends it.
    QCoro::Task<> setContextMenu(TrayMenu menu);
    // Completes when the native menu has closed.
    QCoro::Task<> popUpContextMenu();

    // Listeners are not owned; a listener removes itself before it goes.
    void addListener(DesktopTrayListener *listener);
    void removeListener(DesktopTrayListener *listener);

    // The menu set last, none before the first.
    const TrayMenu *currentMenu() const { return _menusOnScreen.isEmpty() ? nullptr : &_menusOnScreen.last().second; }

    // Dispatches one event of the plug-in to the listeners and answers it with null.
    void _handleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);

private:
    // The top-level item with this id among the menus the plug-in may show, newest menu first.
    std::optional<TrayMenuItem> findItem(int id) const;

    engine::MethodChannel _channel;
    QList<DesktopTrayListener *> _listeners;
    // Menus the plug-in may still show, oldest first, each with the number it was sent under; the
    // last one is the current menu.
    QList<std::pair<quint64, TrayMenu>> _menusOnScreen;
    quint64 _menusSent = 0;
    QString _executableDirectory;
};

} // namespace quorvane
