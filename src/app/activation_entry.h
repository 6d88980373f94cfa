#pragma once
// The app library's entry for a later start of the program: the runner calls it when a second
// start forwards itself to this instance. It shows, restores and raises the main window and, when
// `link` is not empty, puts it on the deep-link stream. C linkage, found by name like
// quorvaneAppStart.

#include "app_export.h"

extern "C" {
typedef void (*QuorvaneAppActivateFunction)(const char *link);
QUORVANE_APP_EXPORT void quorvaneAppActivate(const char *link);

// A later start's message that the runner refused (too long, cut short, not UTF-8 text): logged
// with `reason` (UTF-8), and nothing else happens.
typedef void (*QuorvaneAppLinkRefusedFunction)(const char *reason);
QUORVANE_APP_EXPORT void quorvaneAppLinkRefused(const char *reason);
}
