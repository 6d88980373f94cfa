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

// initTray on the engine host's messenger, for the start-up sequence: nothing without a host, and
// a failure is reported (warning, log) instead of stopping the start-up.
QCoro::Task<> initTrayOnHost(engine::EngineHost *host);

// Ends the service's effects and removes its listener (tests; the program keeps them to the end).
void shutdownTray();

// Builds the menu from the arguments, the app-ready flag and the TUN preference, and sends it.
QCoro::Task<> _rebuildMenu(bool proxyEnabled, QStringList modes, QString mode);

// The switch the tray shows: TUN on where TUN is preferred, else the system proxy on.
bool _proxyEnabled();

} // namespace quorvane
