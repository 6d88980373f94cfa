#include "services/app_config.h"
#include "services/subscription.h"

#include "data/local/app_settings_storage.h"
#include "data/local/file_io.h"
#include "data/local/home_files.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Whether a subscription's interval has passed since it was last fetched.
bool isDue(const Profile &profile, LocalDateTime now)
{
    if (profile.type != ProfileType::url || !profile.url || profile.interval <= 0)
        return false;
    // Intervals beyond what a microsecond clock can add up to never come due.
    constexpr auto longest = std::chrono::duration_cast<std::chrono::hours>(std::chrono::microseconds::max());
    if (profile.interval >= longest.count())
        return false;
    return now - profile.time > std::chrono::hours(profile.interval);
}

// The profile files a damaged settings file that was set aside still names, found in its text
// (it may be cut off or hold wrong types); nullopt where it exists but cannot be read.
std::optional<QSet<QString>> filesNamedByBackup()
{
    const QString path = AppSettingsStorage::filePath() + u".bak"_s;
    if (!QFileInfo::exists(path))
        return QSet<QString>();
    QString text;
    try {
        text = QString::fromUtf8(readWholeFile(path));
    } catch (const FileSystemException &) {
        return std::nullopt;
    }
    static const QRegularExpression member(uR"re("file"\s*:\s*("(?:[^"\\]|\\.)*"))re"_s);
    QSet<QString> names;
    for (const QRegularExpressionMatch &match : member.globalMatch(text)) {
        try {
            const Json name = parseJson(match.captured(1).toUtf8());
            if (name.is_string())
                names.insert(QString::fromStdString(name.get<std::string>()));
        } catch (const FormatException &) {
            // Not a whole string: names no file.
        }
    }
    return names;
}

// Removes the profile files that a process killed between writing a file and storing the
// settings that name it left behind. Only where the settings were read from a real file: never
// on a fresh or damaged one, whose profiles are unknown.
void removeOrphanProfiles(const AppStoredConfig &record)
{
    if (!QFileInfo::exists(AppSettingsStorage::filePath()))
        return;
    std::optional<QSet<QString>> named = filesNamedByBackup();
    if (!named)
        return;
    for (const Profile &profile : record.profiles)
        named->insert(profile.file);
    if (record.selectedFile)
        named->insert(*record.selectedFile);
    for (const QString &name : removeOrphanProfileFiles(AppConfig::profilesFullPath(), *named))
        writeLog(u"removed a profile file that no stored profile names: "_s + name, u"settings"_s, LogLevel::info);
}

// Awaits `run`, then clears `flag` (shared: the owner may be gone by then).
QCoro::Task<> clearWhenDone(QCoro::Task<> run, std::shared_ptr<bool> flag)
{
    co_await std::move(run);
    *flag = false;
}

} // namespace

QString memberName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light: return u"light"_s;
    case ThemeMode::dark: return u"dark"_s;
    case ThemeMode::system: return u"system"_s;
    }
    return QString();
}

std::optional<ThemeMode> themeModeFromName(const QString &name)
{
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
        if (memberName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

AppConfig::AppConfig(Timing timing)
    : delayTestUrl(defaultDelayTestUrl())
    , ruleSetProxy(defaultRuleSetProxy())
    , _timing(timing)
{
    _autoSaveTimer.setSingleShot(true);
    _autoSaveTimer.setTimerType(Qt::PreciseTimer);
    _autoSaveTimer.setInterval(_timing.autoSaveDelay);
    QObject::connect(&_autoSaveTimer, &QTimer::timeout, &_autoSaveTimer, [this] {
        try {
            _save();
        } catch (...) {
            // The next change schedules another save.
            writeLog(
                u"Failed to save settings: "_s + errorText(std::current_exception()), u"settings"_s, LogLevel::warning);
        }
    });
    _subUpdateTimer.setInterval(_timing.subUpdateInterval);
    QObject::connect(&_subUpdateTimer, &QTimer::timeout, &_subUpdateTimer, [this] {
        // A run stalled on a slow server must not have more and more runs queue up behind it.
        if (*_subUpdateRunning) {
            writeLog(u"subscription check still running, this tick is skipped"_s, u"sub-update"_s, LogLevel::info);
            return;
        }
        *_subUpdateRunning = true;
        clearWhenDone(checkSubUpdates(), _subUpdateRunning);
    });
}

AppConfig::~AppConfig() = default;

ThemeMode AppConfig::resolvedThemeMode() const
{
    return themeMode.get().value_or(ThemeMode::system);
}

QString AppConfig::resolvedSubUA() const
{
    const QString &ua = subUA.get();
    return ua.isEmpty() ? Defaults::userAgent() : ua;
}

QString AppConfig::profilesFullPath()
{
    return QDir(Constants::homeDir()).filePath(u"profiles"_s);
}

void AppConfig::init()
{
    // A second call (start-up after a screen loaded the values) must not undo the user's changes.
    if (loaded())
        return;
    // Read everything first: a file with wrong types fails before any value changes.
    const AppStoredConfig record = AppStoredConfig::fromJson(AppSettingsStorage::load());
    removeOrphanProfiles(record);

    const QList<Profile> kept = _filterExistingProfiles(record.profiles);
    _loadingStoredValues = true;
    profiles.set(kept);
    selectedFile.set(_resolveSelected(record.selectedFile, kept));
    delayTestUrl.set(record.delayTestUrl);
    tunIf.set(record.tunIf.value_or(false));
    subUA.set(record.subUA);
    ruleSetProxy.set(record.ruleSetProxy);
    autoCheckUpdate.set(record.autoCheckUpdate);
    autoStart.set(record.autoStart);
    tunStack.set(record.tunStack);
    if (record.themeMode) {
        if (const std::optional<ThemeMode> mode = themeModeFromName(*record.themeMode))
            themeMode.set(mode);
    }
    if (record.locale) {
        appLocale.set(record.locale);
        if (switchLanguage)
            switchLanguage(*record.locale);
    }
    _loadingStoredValues = false;

    storedLoaded.set(true);
    _startAutoSave();
    _localeEffect = std::make_unique<reactive::Effect>([this] {
        (void)appLocale.get();
        localeVersion.set(localeVersion.peek() + 1);
    });
}

QList<Profile> AppConfig::_filterExistingProfiles(const QList<Profile> &list)
{
    const QString dir = profilesFullPath();
    if (!QFileInfo::exists(dir))
        return list;
    QStringList names;
    try {
        names = listDirectoryNames(dir);
    } catch (const Exception &error) {
        writeLog(u"list profiles dir failed, keeping stored list: "_s + error.text(), u"settings"_s, LogLevel::warning);
        return list;
    }
    // Only names are compared: a stored name with a directory part can never match an entry.
    const QSet<QString> present(names.cbegin(), names.cend());
    QList<Profile> kept;
    for (const Profile &profile : list) {
        if (present.contains(profile.file))
            kept.append(profile);
    }
    return kept;
}

std::optional<QString> AppConfig::_resolveSelected(const std::optional<QString> &stored, const QList<Profile> &list)
{
    if (stored) {
        for (const Profile &profile : list) {
            if (profile.file == *stored)
                return stored;
        }
    }
    if (list.isEmpty())
        return std::nullopt;
    return list.first().file;
}

void AppConfig::_startAutoSave()
{
    _autoSaveEffect = std::make_unique<reactive::Effect>([this] {
        (void)selectedFile.get();
        (void)profiles.get();
        (void)delayTestUrl.get();
        (void)tunIf.get();
        (void)subUA.get();
        (void)ruleSetProxy.get();
        (void)themeMode.get();
        (void)autoCheckUpdate.get();
        (void)autoStart.get();
        (void)appLocale.get();
        (void)tunStack.get();
        // One save one second after the last change of a burst.
        _autoSaveTimer.start();
    });
    _startSubUpdateTimer();
}

void AppConfig::_startSubUpdateTimer()
{
    _subUpdateTimer.stop();
    _subUpdateTimer.start();
}

void AppConfig::_save()
{
    if (!loaded())
        return;
    // The update checker writes "ignored-version" to the file directly; keep what it wrote.
    const AppStoredConfig stored = AppStoredConfig::fromJson(AppSettingsStorage::load());

    AppStoredConfig record;
    record.selectedFile = selectedFile.peek();
    record.profiles = profiles.peek();
    record.delayTestUrl = delayTestUrl.peek();
    record.tunIf = tunIf.peek();
    record.subUA = subUA.peek();
    record.themeMode = themeMode.peek() ? std::optional(memberName(*themeMode.peek())) : std::nullopt;
    record.ignoredVersion = stored.ignoredVersion;
    record.autoCheckUpdate = autoCheckUpdate.peek();
    record.locale = appLocale.peek();
    record.autoStart = autoStart.peek();
    record.tunStack = tunStack.peek();
    record.ruleSetProxy = ruleSetProxy.peek();
    AppSettingsStorage::save(record.toJson());
    ++_saveCount;
}

void AppConfig::flush()
{
    _autoSaveTimer.stop();
    _save();
}

QCoro::Task<> AppConfig::checkSubUpdates()
{
    const LocalDateTime now = currentLocalDateTime();
    QList<Profile> due;
    for (const Profile &profile : profiles.peek()) {
        if (isDue(profile, now))
            due.append(profile);
    }
    // Nothing below touches this object, so it may go away while a refresh is running.
    const std::function<QCoro::Task<>(Profile)> refresh = refreshProfile;
    for (const Profile &profile : due) {
        try {
            if (!refresh)
                throw StateError(u"no subscription refresh is installed"_s);
            co_await refresh(profile);
            writeLog(u"自动更新订阅成功: "_s + profile.name, u"sub-update"_s, LogLevel::info);
        } catch (...) {
            writeLog(u"自动更新订阅失败: "_s + errorText(std::current_exception()), u"sub-update"_s, LogLevel::warning);
        }
    }
}

AppConfig &appConfig()
{
    // Never destroyed: its timers must not outlive the event loop's teardown.
    static AppConfig *const instance = [] {
        auto *config = new AppConfig();
        installSubscriptionRefresh(*config);
        return config;
    }();
    return *instance;
}

void initAppConfig()
{
    appConfig().init();
}
void flushAppConfig()
{
    appConfig().flush();
}
QCoro::Task<> checkSubUpdates()
{
    return appConfig().checkSubUpdates();
}

} // namespace quorvane
