/*
 * Loads both settings files on demand and reports a failed load as false instead of throwing.
 * Values that are already loaded are left as they are.
 */
#include "services/stored_settings.h"

#include "services/app_config.h"
#include "services/core_config.h"
#include "services/migration.h"
#include "utils/errors.h"
#include "utils/log_file.h"

using namespace Qt::StringLiterals;

namespace quorvane {

bool storedSettingsLoaded()
{
    // Both signals are read before the &&; short-circuiting would leave the effect unsubscribed
    // from the second while the first is false.
    const bool core = CoreConfig::instance().storedLoaded.get();
    const bool app = appConfig().storedLoaded.get();
    return core && app;
}

bool loadStoredSettings()
{
    // Untracked, so that asking here subscribes no calling effect.
    if (reactive::untracked([] { return storedSettingsLoaded(); }))
        return true;
    // The conversion writes both files; values read before it would be saved over its result.
    if (legacyMigrationPending())
        return false;
    try {
        CoreConfig::instance().loadStored();
        appConfig().init();
    } catch (...) {
        writeLog(u"loading the stored settings failed: "_s + errorText(std::current_exception()), u"settings"_s,
            LogLevel::warning);
        return false;
    }
    return true;
}

} // namespace quorvane
