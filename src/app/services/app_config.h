#pragma once
// The application settings at run time: one observable value per setting of "settings.json",
// plus the start-up and profile error texts and the locale change counter. Screens read and
// write the values directly; this module fills them at start, saves them one second after the
// last change, drops profiles whose files have vanished, chooses the selected profile and
// refreshes due subscriptions every hour.

#include "domain/enums.h"
#include "domain/profile.h"
#include "reactive/effect.h"
#include "reactive/signal.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

enum class ThemeMode { light, dark, system };

// "light", "dark", "system".
QString memberName(ThemeMode mode);
// The mode whose name equals `name` exactly.
std::optional<ThemeMode> themeModeFromName(const QString &name);

// The delays of the autosave and of the subscription check; tests run them faster.
struct AppConfigTiming {
    std::chrono::milliseconds autoSaveDelay {1000};
    std::chrono::milliseconds subUpdateInterval {std::chrono::seconds(3600)};
};

class AppConfig {
public:
    using Timing = AppConfigTiming;

    explicit AppConfig(Timing timing = {});
    ~AppConfig();
    AppConfig(const AppConfig &) = delete;
    AppConfig &operator=(const AppConfig &) = delete;

    // Mirrors of "settings.json" (the key in brackets).
    reactive::Signal<std::optional<QString>> selectedFile; // "selected-file"
    reactive::Signal<QList<Profile>> profiles; // "profiles"
    reactive::Signal<QString> delayTestUrl; // "delay-test-url"
    reactive::Signal<std::optional<bool>> tunIf; // "tun-if"; never unset after init
    reactive::Signal<QString> subUA; // "sub-ua"
    reactive::Signal<QString> ruleSetProxy; // "rule-set-proxy"
    reactive::Signal<bool> autoCheckUpdate {true}; // "auto-check-update"
    reactive::Signal<bool> autoStart {false}; // "auto-start"
    reactive::Signal<TunStack> tunStack {defaultTunStack}; // "tun-stack"
    reactive::Signal<std::optional<QString>> appLocale; // "locale"
    reactive::Signal<std::optional<ThemeMode>> themeMode; // "theme-mode"
    // Not stored.
    reactive::Signal<int> localeVersion {0}; // increased on every change of appLocale
    reactive::Signal<std::optional<QString>> initError;
    // False until start-up has ended, successfully or not; never false again afterwards.
    reactive::Signal<bool> appReady {false};
    reactive::Signal<std::optional<QString>> profileError;

    // themeMode, or system where unset.
    ThemeMode resolvedThemeMode() const;
    // subUA where not empty, else the built-in default user agent.
    QString resolvedSubUA() const;
    // The directory "profiles" in the home directory.
    static QString profilesFullPath();

    // Refreshes one subscription profile; installed by the subscription module and called by
    // checkSubUpdates. Unset, every refresh fails.
    std::function<QCoro::Task<>(Profile)> refreshProfile;
    // Switches the text catalogue to a language code; called by init for a stored locale.
    std::function<void(const QString &)> switchLanguage;

    // Fills the values from "settings.json" and starts the autosave and the hourly subscription
    // check, once: later calls do nothing. A file with values of the wrong types fails before any
    // value is set. Generated profile files that no stored profile names (left by a process killed
    // half way) are removed first, so this runs before any download or import can start.
    void init();
    // loaded(), as an observable value: true once init has filled the values.
    reactive::Signal<bool> storedLoaded {false};
    // Whether init has filled the values. Until then nothing is ever saved: the values still hold
    // their defaults, and saving them would wipe the user's settings.
    bool loaded() const { return storedLoaded.peek(); }
    // Back to "not loaded", as at a process start: for tests and benchmarks that run several
    // starts in one process. Saving stops until the next init.
    void forgetLoaded() { storedLoaded.set(false); }
    // True while init assigns the stored values: watches of these values see no change by the
    // user then (the stored TUN stack must not reload a core that was found running).
    bool loadingStoredValues() const { return _loadingStoredValues; }
    // Cancels a pending autosave and saves at once; errors reach the caller. Does nothing before
    // init.
    void flush();
    // Refreshes every due subscription in list order, one after the other; logs each outcome
    // and never fails.
    QCoro::Task<> checkSubUpdates();
    // Saves done so far, by the autosave or flush.
    int saveCount() const { return _saveCount; }

    static QList<Profile> _filterExistingProfiles(const QList<Profile> &list);
    static std::optional<QString> _resolveSelected(const std::optional<QString> &stored, const QList<Profile> &list);

private:
    void _startAutoSave();
    void _startSubUpdateTimer();
    void _save();

    Timing _timing;
    bool _loadingStoredValues = false;
    int _saveCount = 0;
    QTimer _autoSaveTimer;
    QTimer _subUpdateTimer;
    // An hourly run is still going: the next tick starts none.
    std::shared_ptr<bool> _subUpdateRunning = std::make_shared<bool>(false);
    // Last members: effects end before the values they read.
    std::unique_ptr<reactive::Effect> _autoSaveEffect;
    std::unique_ptr<reactive::Effect> _localeEffect;
};

// The process-wide configuration state; lives until the process ends.
AppConfig &appConfig();

void initAppConfig();
void flushAppConfig();
QCoro::Task<> checkSubUpdates();

} // namespace quorvane
