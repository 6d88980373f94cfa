#pragma once
// Reads the two settings files ("config.json", "settings.json") into the running values for a
// screen that needs them before the start-up sequence got that far, or at all: a core that
// cannot be reached ends start-up before the settings are loaded, and a screen showing (and then
// saving) the defaults would overwrite the user's settings.

namespace quorvane {

// True once both files are in the running values, loading them now where needed. False while a
// legacy conversion is still due (start-up converts first, with the core) or a file cannot be
// read; the caller then waits for start-up.
bool loadStoredSettings();

// Whether both files are in the running values; subscribes the running effect.
bool storedSettingsLoaded();

} // namespace quorvane
