#pragma once
// The tray service: sets the icon at start-up, keeps the popup menu in step with the app's state
// (readiness, proxy switch, outbound modes, language) and carries out what the user picks: show
// the window, switch the proxy, change the mode, or exit the program.

#include "engine/binary_messenger.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace quorvane {

namespace engine {
class EngineHost;
}

// Sets the icon (a failure reaches the caller), adds the service's listener and starts the two
// effects that rebuild the menu. Called once by the start-up sequence; a later call replaces the
// service set up before.
QCoro::Task<> initTray(engine::BinaryMessenger &messenger);

// initTray on the engine host's messenger, for the start-up sequence: nothing without a host; a
// failure is kept for the log (written once the log writer exists) instead of stopping the
// start-up, and a hidden window is shown when the tray cannot bring it back.
QCoro::Task<> initTrayOnHost(engine::EngineHost *host);

// True when the tray shows the program's icon, so a hidden window can be brought back from it.
bool trayReachable();

// The window's close (its × and the platform's close request): hides the window where the tray
// brings it back; elsewhere minimises it and says so once (log and message bar).
void closeToTray();

// Ends the service's effects and removes its listener (tests; the program keeps them to the end).
void shutdownTray();

// Builds the menu from the arguments, the app-ready flag and the TUN preference, and sends it.
QCoro::Task<> _rebuildMenu(bool proxyEnabled, QStringList modes, QString mode);

// The switch the tray shows: TUN on where TUN is preferred, else the system proxy on.
bool _proxyEnabled();

} // namespace quorvane
