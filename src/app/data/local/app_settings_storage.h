#pragma once
// The application settings file "settings.json" in the home directory: the record that mirrors
// it and the store that reads and writes it.

#include "domain/enums.h"
#include "domain/profile.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// Pings at this URL answer 204 No Content; used where the file names no delay-test URL.
QString defaultDelayTestUrl();
// Prefix of a public download mirror for files hosted on GitHub, through which the core fetches
// remote rule sets; used where the file names no mirror.
QString defaultRuleSetProxy();

// Missing text, or a text that is not exactly a stack's name, gives mixed.
TunStack _parseTunStack(const std::optional<QString> &text);

struct AppStoredConfig {
    std::optional<QString> selectedFile {};
    QList<Profile> profiles;
    QString delayTestUrl = defaultDelayTestUrl();
    std::optional<bool> tunIf {};
    QString subUA;
    std::optional<QString> themeMode {};
    std::optional<QString> ignoredVersion {};
    bool autoCheckUpdate = true;
    std::optional<QString> locale {};
    bool autoStart = false;
    TunStack tunStack = defaultTunStack;
    QString ruleSetProxy = defaultRuleSetProxy();

    // Missing or null members take the defaults above. A member of the wrong JSON type or a
    // profile that cannot be read fails with FormatException.
    static AppStoredConfig fromJson(const Json &object);
    // All twelve keys in order; unset fields are written as null.
    Json toJson() const;

    struct Changes {
        std::optional<QList<Profile>> profiles {}; // left out: kept
        std::optional<std::optional<QString>> ignoredVersion {}; // left out: kept; passed empty: cleared
    };
    AppStoredConfig copyWith(const Changes &changes) const;
};

// Reads and writes "settings.json". Nothing is cached: every load reads the file again.
class AppSettingsStorage {
public:
    static QString filePath();

    // The decoded object of the file, or an empty object where there is none. A file that
    // cannot be read or decoded, or whose root is not an object, is logged, moved aside to
    // "settings.json.bak" and read as an empty object. Takes over "quellam.json" first.
    static Json load();
    // Writes the object through "settings.json.tmp" and a rename; errors reach the caller and
    // leave the previous file in place.
    static void save(const Json &object);

    // Takes over the settings file of the earlier product where there is no settings file yet.
    static void _migrateFromQuellam();
};

} // namespace quorvane
