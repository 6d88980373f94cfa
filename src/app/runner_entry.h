#pragma once
// The app library's entry for the runner, with C linkage so the runner finds it by name after
// loading the library from its "data" directory.
//
// quorvaneAppStart creates the hidden main window (its QML root) and starts the app logic with the
// arguments (without the program name, UTF-8). It returns 0 once the start-up sequence runs, 1
// when the window could not be created. `windowDestroyed(context)` is called when the main window
// is destroyed; the runner tears its engine host down there and ends its loop.

#include "app_export.h"

namespace quorvane::engine {
class EngineHost;
}

extern "C" {
typedef int (*QuorvaneAppStartFunction)(int argc, const char *const *argv, quorvane::engine::EngineHost *host,
    void (*windowDestroyed)(void *context), void *context);
// Leaves the program as the tray's Exit does (asked for by the runner on SIGTERM and SIGINT).
QUORVANE_APP_EXPORT void quorvaneAppRequestExit();
QUORVANE_APP_EXPORT int quorvaneAppStart(int argc, const char *const *argv, quorvane::engine::EngineHost *host,
    void (*windowDestroyed)(void *context), void *context);
}
