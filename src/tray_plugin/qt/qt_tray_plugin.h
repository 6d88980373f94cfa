#pragma once
// The tray plug-in on desktops other than Windows: a QSystemTrayIcon and a QMenu behind the same
// "desktop_tray" protocol as the Windows plug-in. Needs a QApplication.

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "tray_plugin/tray_protocol.h"

#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class QMenu;

namespace quorvane::tray {

class QtTrayPlugin : public engine::Plugin {
public:
    // Registers the plug-in with the registrar; only the first call in a process does anything, and
    // nothing happens without a QApplication.
    static void registerWithRegistrar(engine::PluginRegistrar &registrar);

    // Answers the calls arriving on `channel` and sends its events there; `channel` must outlive it.
    explicit QtTrayPlugin(engine::MethodChannel &channel);
    ~QtTrayPlugin() override;
    QtTrayPlugin(const QtTrayPlugin &) = delete;
    QtTrayPlugin &operator=(const QtTrayPlugin &) = delete;

    // The icon's activation, as the tray reports it (also what tests drive on a desktop without a tray).
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon &trayIcon() { return *_trayIcon; }
    QMenu &menu() { return *_menu; }
    bool iconShown() const { return _iconShown; }

private:
    void makeTrayIcon();
    void handleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);
    void setIcon(const engine::EncodableValue &arguments, engine::MethodResult &result);
    void setContextMenu(const std::vector<MenuItem> &items);
    void fillMenu(QMenu &menu, const std::vector<MenuItem> &items);
    void popUpContextMenu(std::unique_ptr<engine::MethodResult> result);
    void answerPopUps();

    engine::MethodChannel &_channel;
    std::unique_ptr<QSystemTrayIcon> _trayIcon;
    std::unique_ptr<QMenu> _menu;
    bool _iconShown = false;
    // The icon was made while the desktop had no tray (see setIcon).
    bool _madeWithoutTray = false;
    std::vector<std::unique_ptr<engine::MethodResult>> _pendingPopUps;
};

} // namespace quorvane::tray
