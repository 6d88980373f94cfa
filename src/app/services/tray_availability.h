#pragma once
// Whether the desktop shows a system tray. Qt is asked at start and again whenever a tray host
// may have come up: when the StatusNotifier watcher registers on the session bus. The tray
// service reads the answer to retry its icon, and the window's close button to decide between
// hiding (the tray brings the window back) and minimising (nothing else would).

#include "reactive/signal.h"

#include <functional>

namespace quorvane {

// The latest answer; effects that read it run again when it changes.
reactive::Signal<bool> &trayAvailable();

// Asks again and updates trayAvailable().
void recheckTrayAvailability();

// Starts watching the session bus for a tray host (once per process; nothing without D-Bus).
void watchTrayAvailability();

// Where the answer comes from (tests); an empty function puts Qt's back. Asks at once.
void setTrayAvailabilitySource(std::function<bool()> source);

} // namespace quorvane
