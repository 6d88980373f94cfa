/*
 * Exercises the settings service against real files in a temporary home: loading and repairing
 * stored values, delayed saving, profile clean-up and the periodic subscription refresh. The
 * fixture points the program's home at a fresh directory; tests put a settings record or raw bytes
 * there, build an AppConfig with short waits, call init, then compare its values, the file on disk
 * and the captured log. Timers and coroutines need a running event loop, so waiting goes through
 * spinUntil, spinFor or await. A successful init schedules a save of its own, so save counts start
 * from that one.
 */
#include "data/local/app_settings_storage.h"
#include "data/local/file_io.h"
#include "services/app_config.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "utils/async.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace quorvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Long enough for the burst test, whose ten changes come about 10 ms apart and must fall inside
// one delay. Waiting three delays (600 ms) is how the tests show that no further save follows.
constexpr auto saveDelay = 200ms;

// The name is the part of the file name before its first dot: "a.json" becomes "a", while
// "../settings.json" gives an empty name.
Profile profile(const QString &file, ProfileType type = ProfileType::file)
{
    Profile p;
    p.file = file;
    p.name = file.section(u'.', 0, 0);
    p.type = type;
    p.time = currentLocalDateTime();
    return p;
}

// The last update lies `age` in the past and the interval counts hours, so interval 24 with an age
// of 25 hours is due and with 23 hours is not. Both the url type and the address are needed, since
// the check passes over profiles lacking either.
Profile subscription(const QString &name, std::int64_t interval, std::chrono::hours age)
{
    Profile p = profile(name + u".json"_s, ProfileType::url);
    p.url = u"https://example.test/"_s + name;
    p.interval = interval;
    p.time = currentLocalDateTime() - age;
    return p;
}

// Comparing file names in list order leaves out the time stamps, which differ from run to run.
QStringList files(const QList<Profile> &list)
{
    QStringList out;
    for (const Profile &p : list)
        out << p.file;
    return out;
}

class AppConfigTest : public ::testing::Test {
protected:
    AppConfigTest()
    {
        Constants::setHomeDir(home.filePath(u"app"_s));
        QDir().mkpath(Constants::homeDir());
        // The home directory and the defaults are static state shared by the whole process, so
        // they are set again for each test, before it builds an AppConfig. Of this version, the
        // user agent later shows 1.3.2 without the "+7".
        Defaults::initFrom(u"1.3.2+7"_s);
    }

    QString path(const QString &name) const { return QDir(Constants::homeDir()).filePath(name); }

    // Writes through the storage class directly, past any AppConfig, so such a write does not
    // raise a saveCount.
    void writeSettings(const AppStoredConfig &record) const { AppSettingsStorage::save(record.toJson()); }
    static AppStoredConfig readSettings() { return AppStoredConfig::fromJson(AppSettingsStorage::load()); }

    // The files stay empty because the tests look at their names and existence, not their content.
    // A failed ASSERT here returns from this helper but does not end the calling test.
    void createProfileFiles(const QStringList &names) const
    {
        QDir().mkpath(AppConfig::profilesFullPath());
        for (const QString &name : names) {
            QFile file(QDir(AppConfig::profilesFullPath()).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // Must stay declared before log, whose initializer uses its path. Members are destroyed in
    // reverse order, so the log capture goes first.
    test::TempHome home;
    test::LogCapture log {home.path()};
};

TEST_F(AppConfigTest, InitFillsTheValuesAndTheFirstAutosaveWritesThemBack)
{
    AppStoredConfig stored;
    // Two entries have files, "gone.json" has none, and "../settings.json" names a file that does
    // exist outside the profiles directory, so an existence check alone would wrongly keep it.
    stored.profiles
        = {profile(u"a.json"_s), profile(u"gone.json"_s), profile(u"../settings.json"_s), profile(u"c.json"_s)};
    // Selects a profile that gets dropped, so the selection must move to the first one left,
    // a.json.
    stored.selectedFile = u"gone.json"_s;
    stored.themeMode = u"Dark"_s;
    stored.locale = u"zh"_s;
    stored.subUA = u"ua"_s;
    stored.tunStack = TunStack::system;
    stored.autoStart = true;
    stored.autoCheckUpdate = false;
    stored.ruleSetProxy = QString();
    stored.delayTestUrl = u"http://127.0.0.1:9/generate_204"_s;
    writeSettings(stored);
    createProfileFiles({u"c.json"_s, u"a.json"_s, u"other.json"_s});

    AppConfig config({.autoSaveDelay = saveDelay});
    QStringList languages;
    // Has to be installed before init, which calls it with the stored locale; the test expects
    // exactly one call.
    config.switchLanguage = [&](const QString &code) { languages << code; };
    config.init();

    // Vanished files and names that are not bare file names are dropped, order is kept.
    EXPECT_EQ(files(config.profiles.peek()), (QStringList {u"a.json"_s, u"c.json"_s}));
    EXPECT_EQ(config.selectedFile.peek(), u"a.json"_s);
    EXPECT_EQ(config.themeMode.peek(), std::nullopt);
    EXPECT_EQ(config.resolvedThemeMode(), ThemeMode::system);
    // The stored record leaves this unset and init turns it into false. Before a successful load
    // it holds no value at all, as the wrong-types test shows.
    EXPECT_EQ(config.tunIf.peek(), false);
    EXPECT_EQ(config.subUA.peek(), u"ua"_s);
    EXPECT_EQ(config.tunStack.peek(), TunStack::system);
    EXPECT_TRUE(config.autoStart.peek());
    EXPECT_FALSE(config.autoCheckUpdate.peek());
    EXPECT_EQ(config.ruleSetProxy.peek(), QString());
    EXPECT_EQ(config.delayTestUrl.peek(), u"http://127.0.0.1:9/generate_204"_s);
    EXPECT_EQ(config.appLocale.peek(), u"zh"_s);
    EXPECT_EQ(languages, QStringList {u"zh"_s});
    EXPECT_EQ(config.initError.peek(), std::nullopt);

    // The test changed nothing, so this save comes from init. Reading the file back shows that the
    // repaired list, selection and theme replaced the stored ones.
    ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == 1; }));
    const AppStoredConfig saved = readSettings();
    EXPECT_EQ(files(saved.profiles), (QStringList {u"a.json"_s, u"c.json"_s}));
    EXPECT_EQ(saved.selectedFile, u"a.json"_s);
    EXPECT_EQ(saved.tunIf, false);
    EXPECT_EQ(saved.themeMode, std::nullopt);
    EXPECT_EQ(saved.locale, u"zh"_s);
    EXPECT_EQ(saved.tunStack, TunStack::system);
    EXPECT_EQ(saved.ruleSetProxy, QString());
    EXPECT_TRUE(QFile::exists(path(u"settings.json"_s)));
}

TEST_F(AppConfigTest, ThemeAndLocale)
{
    // Theme words are matched by exact case: "light", "dark" and "system" load and survive a save,
    // while "Dark" and "auto" load as no value, and the save then removes them from the file.
    // Flush is used so that no round has to wait out the delay.
    for (const auto &[text, mode] :
        {std::pair {u"light"_s, std::optional(ThemeMode::light)}, std::pair {u"dark"_s, std::optional(ThemeMode::dark)},
            std::pair {u"system"_s, std::optional(ThemeMode::system)},
            std::pair {u"Dark"_s, std::optional<ThemeMode>()}, std::pair {u"auto"_s, std::optional<ThemeMode>()}}) {
        AppStoredConfig stored;
        stored.themeMode = text;
        writeSettings(stored);
        AppConfig config({.autoSaveDelay = saveDelay});
        config.init();
        EXPECT_EQ(config.themeMode.peek(), mode) << text.toStdString();
        EXPECT_EQ(config.appLocale.peek(), std::nullopt);
        config.flush();
        EXPECT_EQ(readSettings().themeMode, mode ? std::optional(text) : std::nullopt);
    }

    AppConfig config({.autoSaveDelay = saveDelay});
    bool switched = false;
    config.switchLanguage = [&](const QString &) { switched = true; };
    // The version counts locale notifications: 0 before init, 1 after it even without a stored
    // locale, 2 after the first "en", still 2 after the equal second one, and 3 when the locale is
    // cleared.
    EXPECT_EQ(config.localeVersion.peek(), 0);
    config.init();
    EXPECT_FALSE(switched); // no stored locale
    EXPECT_EQ(config.localeVersion.peek(), 1);
    config.appLocale.set(u"en"_s);
    config.appLocale.set(u"en"_s);
    EXPECT_EQ(config.localeVersion.peek(), 2);
    config.appLocale.set(std::nullopt);
    EXPECT_EQ(config.localeVersion.peek(), 3);

    // With no user agent of the user's own, one is built from the program version; a custom value
    // replaces it entirely.
    EXPECT_EQ(config.resolvedSubUA(), u"quorvane/1.3.2 clash-meta"_s);
    config.subUA.set(u"custom/1"_s);
    EXPECT_EQ(config.resolvedSubUA(), u"custom/1"_s);
}

TEST_F(AppConfigTest, ProfileFilteringAndSelection)
{
    const QList<Profile> stored {profile(u"a.json"_s), profile(u"../a.json"_s), profile(u"b.yaml"_s)};

    // No profiles directory: everything is kept as stored.
    EXPECT_EQ(files(AppConfig::_filterExistingProfiles(stored)), files(stored));

    // A profiles "directory" that cannot be listed: kept, with a warning.
    QFile blocker(AppConfig::profilesFullPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(files(AppConfig::_filterExistingProfiles(stored)), files(stored));
    // Exactly one line also proves that the earlier call, with the directory missing, logged
    // nothing.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(
        u"[WARNING] [settings] list profiles dir failed, keeping stored list: FileSystemException: "_s));
    // The plain file has to go, or the helper below could not create a directory under the same
    // path.
    QFile::remove(AppConfig::profilesFullPath());

    createProfileFiles({u"b.yaml"_s, u"a.json"_s});
    QFile(path(u"a.json"_s)).open(QIODevice::WriteOnly); // what "../a.json" would reach
    EXPECT_EQ(files(AppConfig::_filterExistingProfiles(stored)), (QStringList {u"a.json"_s, u"b.yaml"_s}));

    const QList<Profile> two {profile(u"a.json"_s), profile(u"b.json"_s)};
    // A selection found in the list is kept, and a missing or unset one falls back to the first
    // entry. An empty list gives no selection, even if a.json was selected.
    const std::tuple<std::optional<QString>, QList<Profile>, std::optional<QString>> cases[] = {
        {u"b.json"_s, two, u"b.json"_s},
        {u"gone.json"_s, two, u"a.json"_s},
        {std::nullopt, two, u"a.json"_s},
        {u"a.json"_s, {}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto &[selected, list, expected] : cases)
        EXPECT_EQ(AppConfig::_resolveSelected(selected, list), expected) << selected.value_or(u"-"_s).toStdString();
}

TEST_F(AppConfigTest, StartRemovesGeneratedProfileFilesThatNoStoredSettingsName)
{
    // Left by kills: a download and an import whose settings were never saved, or a refresh
    // killed after saving. The settings set aside as damaged still name one file.
    createProfileFiles({u"1700000000000.json"_s, u"1700000000001.json"_s, u"my_1700000000002.json"_s,
        u"1700000000003.json"_s, u"a.json"_s, u"b.yaml"_s, u"1700000000004.yaml"_s, u"notes.txt"_s});
    // A directory whose name has the generated form must survive, because the clean-up is for
    // files.
    QDir(AppConfig::profilesFullPath()).mkdir(u"1700000000005.json"_s);
    AppStoredConfig stored;
    // Naming 1700000000000.json protects it. The files a.json, b.yaml, notes.txt and
    // 1700000000004.yaml are named nowhere either, yet stay: what goes is a .json file whose name
    // is a long number, alone or after a prefix and underscore.
    stored.profiles = {profile(u"1700000000000.json"_s), profile(u"gone_1700000000009.json"_s)};
    writeSettings(stored);
    QFile backup(path(u"settings.json.bak"_s));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    // The text breaks off inside a string and cannot be parsed as JSON, but the file name in it
    // must still protect 1700000000003.json.
    backup.write(R"({"profiles": [{"file": "1700000000003.json", "name": "cut off)");
    backup.close();

    AppConfig config({.autoSaveDelay = saveDelay});
    config.init();

    QStringList left = QDir(AppConfig::profilesFullPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left,
        (QStringList {u"1700000000000.json"_s, u"1700000000003.json"_s, u"1700000000004.yaml"_s,
            u"1700000000005.json"_s, u"a.json"_s, u"b.yaml"_s, u"notes.txt"_s}));
    // Sorted, as the order in which the files are removed is not part of the expectation.
    QStringList lines = log.matching(u"removed a profile file"_s);
    lines.sort();
    EXPECT_EQ(lines,
        (QStringList {u"[INFO] [settings] removed a profile file that no stored profile names: 1700000000001.json"_s,
            u"[INFO] [settings] removed a profile file that no stored profile names: my_1700000000002.json"_s}));
}

TEST_F(AppConfigTest, WithoutReadableStoredSettingsNoProfileFileIsRemoved)
{
    // No file, a damaged one (set aside, its profiles unknown), and one with wrong types.
    const std::optional<QByteArray> settings[] = {std::nullopt, QByteArray("{"), QByteArray(R"({"profiles": 5})")};
    for (const std::optional<QByteArray> &bytes : settings) {
        // Both files are cleared in each round, so a damaged file set aside by one round cannot
        // influence the next.
        QFile::remove(path(u"settings.json"_s));
        QFile::remove(path(u"settings.json.bak"_s));
        // By its name this file would be removed if readable settings did not mention it, as in
        // the test above. With the stored profiles unknown it has to stay.
        createProfileFiles({u"1700000000001.json"_s});
        if (bytes) {
            QFile file(path(u"settings.json"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*bytes);
        }
        AppConfig config({.autoSaveDelay = saveDelay});
        // The wrong-types round is expected to throw, which another test checks. Here it matters
        // just that the profile file is still there afterwards.
        try {
            config.init();
        } catch (const FormatException &) { }
        EXPECT_TRUE(QFile::exists(QDir(AppConfig::profilesFullPath()).filePath(u"1700000000001.json"_s)))
            << bytes.value_or("(none)").constData();
    }
}

TEST_F(AppConfigTest, WrongTypesFailBeforeAnyValueIsSetAndNothingIsSaved)
{
    // The first key is well formed and the last has the wrong type. If values were assigned while
    // reading, subUA would already be "set" when auto-start fails.
    const QByteArray bad = R"({"sub-ua": "set", "profiles": [], "auto-start": "yes"})";
    QFile file(path(u"settings.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bad);
    file.close();

    AppConfig config({.autoSaveDelay = saveDelay});
    EXPECT_THROW(config.init(), FormatException);
    EXPECT_EQ(config.subUA.peek(), QString());
    EXPECT_EQ(config.tunIf.peek(), std::nullopt);
    EXPECT_EQ(config.localeVersion.peek(), 0);
    // After a successful load this change would schedule a save. Here neither waiting out the
    // delay nor an explicit flush may touch the file, so the user's bytes remain as they were.
    config.subUA.set(u"changed"_s);
    test::spinFor(saveDelay * 3);
    config.flush(); // the tray's Exit
    EXPECT_EQ(config.saveCount(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bad);
}

TEST_F(AppConfigTest, NothingIsSavedBeforeTheSettingsWereLoaded)
{
    // A start that never reached the settings (the core could not be reached), then Exit.
    createProfileFiles({u"p.json"_s});
    AppStoredConfig stored;
    stored.profiles = {profile(u"p.json"_s)};
    stored.selectedFile = u"p.json"_s;
    stored.subUA = u"mine"_s;
    writeSettings(stored);
    const QByteArray before = readWholeFile(path(u"settings.json"_s));

    AppConfig config({.autoSaveDelay = saveDelay});
    // Before init the object holds defaults; saving them would replace the stored profile list and
    // selection, so flush must do nothing and must not throw.
    config.flush();
    EXPECT_FALSE(config.loaded());
    EXPECT_EQ(config.saveCount(), 0);
    EXPECT_EQ(readWholeFile(path(u"settings.json"_s)), before);

    // Once loaded, the stored values are what a save writes back.
    config.init();
    EXPECT_TRUE(config.loaded());
    // Saves before the delay of init's own save has passed, so the count is exactly 1.
    config.flush();
    EXPECT_EQ(config.saveCount(), 1);
    const AppStoredConfig after = readSettings();
    EXPECT_EQ(files(after.profiles), QStringList {u"p.json"_s});
    EXPECT_EQ(after.selectedFile, u"p.json"_s);
    EXPECT_EQ(after.subUA, u"mine"_s);
}

TEST_F(AppConfigTest, AutosaveWritesOnceAfterTheLastOfABurst)
{
    AppConfig config({.autoSaveDelay = saveDelay});
    config.init();
    ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == 1; })); // the save after start

    // Ten changes within half the delay.
    QElapsedTimer sinceLast;
    for (int i = 0; i < 10; ++i) {
        // Nine gaps of 10 ms make about 90 ms, well under the 200 ms delay, so no save may slip in
        // between two changes.
        if (i > 0)
            test::spinFor(saveDelay / 20);
        config.subUA.set(u"ua-"_s + QString::number(i));
        // Restarted after each change, so at the end it measures from the last one.
        sinceLast.start();
    }
    // If an equal value restarted the delay or scheduled a save, the timer above would no longer
    // mark the last change.
    config.subUA.set(u"ua-9"_s); // an equal value is no change
    ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == 2; }));
    // The delay must run from the last change. Counted from the first, the save would come some
    // 110 ms after the last one and fail here; the 2 ms allow for timer rounding.
    EXPECT_GE(sinceLast.elapsed(), saveDelay.count() - 2);
    test::spinFor(saveDelay * 3);
    EXPECT_EQ(config.saveCount(), 2);
    EXPECT_EQ(readSettings().subUA, u"ua-9"_s);

    // Every stored value schedules a save.
    const std::function<void()> changes[] = {
        [&] { config.selectedFile.set(u"x"_s); },
        [&] { config.profiles.set({profile(u"p.json"_s)}); },
        [&] { config.delayTestUrl.set(u"http://127.0.0.1:2/generate_204"_s); },
        [&] { config.tunIf.set(true); },
        [&] { config.ruleSetProxy.set(u"https://mirror.test"_s); },
        [&] { config.themeMode.set(ThemeMode::dark); },
        [&] { config.autoCheckUpdate.set(false); },
        [&] { config.autoStart.set(true); },
        [&] { config.appLocale.set(u"en"_s); },
        [&] { config.tunStack.set(TunStack::gvisor); },
    };
    int expected = 2;
    // Waiting after each change ties a timeout to one value: ten changes take the count from 2 to
    // 12, and the printed number tells which of them did not save. New entries need a value that
    // differs from the current one, as setting an equal value saves nothing.
    for (const auto &change : changes) {
        change();
        ++expected;
        ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == expected; })) << expected;
    }
    const AppStoredConfig saved = readSettings();
    EXPECT_EQ(saved.selectedFile, u"x"_s);
    EXPECT_EQ(files(saved.profiles), QStringList {u"p.json"_s});
    EXPECT_EQ(saved.delayTestUrl, u"http://127.0.0.1:2/generate_204"_s);
    EXPECT_EQ(saved.tunIf, true);
    EXPECT_EQ(saved.ruleSetProxy, u"https://mirror.test"_s);
    EXPECT_EQ(saved.themeMode, u"dark"_s);
    EXPECT_FALSE(saved.autoCheckUpdate);
    EXPECT_TRUE(saved.autoStart);
    EXPECT_EQ(saved.locale, u"en"_s);
    EXPECT_EQ(saved.tunStack, TunStack::gvisor);

    // Values that are not stored do not save.
    config.initError.set(u"x"_s);
    config.profileError.set(u"y"_s);
    test::spinFor(saveDelay * 2);
    EXPECT_EQ(config.saveCount(), expected);
}

TEST_F(AppConfigTest, SavesKeepTheIgnoredVersionWrittenMeanwhile)
{
    AppConfig config({.autoSaveDelay = saveDelay});
    config.init();
    // Letting the save from init finish first means that the next count belongs to the change
    // below.
    ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == 1; }));

    // The update checker writes the file directly while the program runs.
    AppSettingsStorage::save(readSettings().copyWith({.ignoredVersion = std::optional(u"9.9.9"_s)}).toJson());
    // The running AppConfig is not told about the write above, so its save has to take the ignored
    // version from the file as it is at that moment. Writing back what init had read would lose
    // 9.9.9.
    config.subUA.set(u"after"_s);
    ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == 2; }));
    EXPECT_EQ(readSettings().ignoredVersion, u"9.9.9"_s);
    EXPECT_EQ(readSettings().subUA, u"after"_s);
}

TEST_F(AppConfigTest, FlushSavesAtOnceAndCancelsThePendingSave)
{
    AppConfig config({.autoSaveDelay = saveDelay});
    config.init();
    config.subUA.set(u"now"_s);
    config.flush();
    // The save pending from init, the one for the changed value and the flush collapse into a
    // single write; the wait below shows that no delayed one follows.
    EXPECT_EQ(config.saveCount(), 1);
    EXPECT_EQ(readSettings().subUA, u"now"_s);
    test::spinFor(saveDelay * 3);
    EXPECT_EQ(config.saveCount(), 1);
}

TEST_F(AppConfigTest, FailedAutosaveIsLoggedAndTheNextChangeSavesAgain)
{
    AppConfig config({.autoSaveDelay = saveDelay});
    config.init();
    // A directory that is not empty now occupies the name of the temporary file used for saving,
    // so the write fails before settings.json is touched.
    QDir().mkpath(path(u"settings.json.tmp/blocker"_s));
    test::spinFor(saveDelay * 3);
    EXPECT_EQ(config.saveCount(), 0);
    // Three delays have passed with one warning, so a failed autosave is not retried by itself. It
    // is logged because nobody waits for it, while flush throws to its caller.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(u"[WARNING] [settings] Failed to save settings: FileSystemException: "_s));
    EXPECT_THROW(config.flush(), FileSystemException);

    QDir(path(u"settings.json.tmp"_s)).removeRecursively();
    // With the obstacle gone, it takes a new change to schedule the next save.
    config.subUA.set(u"retry"_s);
    ASSERT_TRUE(test::spinUntil([&] { return config.saveCount() == 1; }));
    EXPECT_EQ(readSettings().subUA, u"retry"_s);
}

// A stand-in for the subscription refresh: records the calls, fails for chosen names, and
// takes a little time so overlapping calls would show.
struct RefreshRecorder {
    QStringList events;
    QStringList failing;

    // The profile is taken by value so that the coroutine owns a copy across the co_await. The
    // recorder is just pointed to and must outlive the run.
    static QCoro::Task<> refresh(RefreshRecorder *self, Profile profile)
    {
        self->events << u"start "_s + profile.name;
        co_await delay(10ms);
        // Recorded before the possible throw, so a failing refresh also leaves a start and end
        // pair.
        self->events << u"end "_s + profile.name;
        if (self->failing.contains(profile.name))
            throw Exception(u"refresh of "_s + profile.name + u" failed"_s);
    }
};

TEST_F(AppConfigTest, SubscriptionCheckRefreshesDueProfilesOneAfterTheOther)
{
    AppConfig config({.autoSaveDelay = saveDelay});
    Profile fileWithUrl = subscription(u"file-type"_s, 1, std::chrono::hours(5));
    fileWithUrl.type = ProfileType::file;
    Profile noUrl = subscription(u"no-url"_s, 1, std::chrono::hours(5));
    noUrl.url = std::nullopt;
    // Three entries are due: "due" (25 hours old, interval 24), "broken" and "last" (2 hours old,
    // interval 1). Zero and negative intervals switch the refresh off, and the largest 64-bit
    // interval must count as not due rather than overflow when converted to a smaller unit. The
    // file type and the missing address rule out the other two.
    config.profiles.set({
        subscription(u"fresh"_s, 24, std::chrono::hours(23)),
        subscription(u"due"_s, 24, std::chrono::hours(25)),
        subscription(u"never"_s, 0, std::chrono::hours(1000)),
        subscription(u"negative"_s, -5, std::chrono::hours(1000)),
        subscription(u"huge"_s, std::numeric_limits<std::int64_t>::max(), std::chrono::hours(1000)),
        fileWithUrl,
        noUrl,
        subscription(u"broken"_s, 1, std::chrono::hours(2)),
        subscription(u"last"_s, 1, std::chrono::hours(2)),
    });
    RefreshRecorder recorder;
    recorder.failing = {u"broken"_s};
    config.refreshProfile = [&recorder](Profile p) { return RefreshRecorder::refresh(&recorder, std::move(p)); };

    test::await(config.checkSubUpdates());
    // The start and end pairs do not interleave, so one refresh ends before the next begins, and
    // the failure of "broken" does not keep "last" from running.
    EXPECT_EQ(recorder.events,
        (QStringList {
            u"start due"_s, u"end due"_s, u"start broken"_s, u"end broken"_s, u"start last"_s, u"end last"_s}));
    EXPECT_EQ(log.lines(),
        (QStringList {u"[INFO] [sub-update] 自动更新订阅成功: due"_s,
            u"[WARNING] [sub-update] 自动更新订阅失败: Exception: refresh of broken failed"_s,
            u"[INFO] [sub-update] 自动更新订阅成功: last"_s}));

    // Without a refresh installed every due profile fails on its own.
    AppConfig bare({.autoSaveDelay = saveDelay});
    bare.profiles.set({subscription(u"due"_s, 24, std::chrono::hours(25))});
    test::await(bare.checkSubUpdates());
    EXPECT_EQ(log.lines().last(),
        u"[WARNING] [sub-update] 自动更新订阅失败: Bad state: no subscription refresh is installed"_s);
}

TEST_F(AppConfigTest, SubscriptionTimerTicksAfterEachInterval)
{
    AppConfig config({.autoSaveDelay = saveDelay, .subUpdateInterval = 300ms});
    // The file must exist before init, which would otherwise drop the profile and leave nothing to
    // refresh.
    createProfileFiles({u"due.json"_s});
    AppStoredConfig stored;
    stored.profiles = {subscription(u"due"_s, 1, std::chrono::hours(2))};
    writeSettings(stored);
    RefreshRecorder recorder;
    // The recorder does not update the profile's time, so the profile stays due and each tick adds
    // two events.
    config.refreshProfile = [&recorder](Profile p) { return RefreshRecorder::refresh(&recorder, std::move(p)); };

    QElapsedTimer sinceInit;
    sinceInit.start();
    config.init();
    // The hourly timer is a coarse one: it may fire up to 5 % early.
    ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 2; }));
    // 285 ms is 95 % of the 300 ms interval, and 570 ms below is the same for two ticks. Reaching
    // it also shows that init does not refresh at once.
    EXPECT_GE(sinceInit.elapsed(), 285);
    ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 4; }));
    EXPECT_GE(sinceInit.elapsed(), 570);
}

// Refreshes that stall far longer than the interval between ticks. Shared: a run may outlive
// the test's scope.
struct SlowRefreshes {
    int running = 0;
    int mostAtOnce = 0;
    int runs = 0;
};

QCoro::Task<> slowRefresh(std::shared_ptr<SlowRefreshes> counts)
{
    ++counts->runs;
    // The current run is counted before the comparison, so two overlapping runs would raise the
    // maximum to 2.
    counts->mostAtOnce = std::max(counts->mostAtOnce, ++counts->running);
    co_await delay(350ms);
    --counts->running;
}

TEST_F(AppConfigTest, ATickWhileTheLastRunIsStillGoingStartsNoSecondRun)
{
    createProfileFiles({u"due.json"_s});
    AppStoredConfig stored;
    stored.profiles = {subscription(u"due"_s, 1, std::chrono::hours(2))};
    writeSettings(stored);
    const auto counts = std::make_shared<SlowRefreshes>();
    {
        // A refresh takes 350 ms against a tick every 100 ms, so several ticks fall into each run
        // and must be skipped. Roughly, runs start at 100, 500 and 900 ms, which gives at least
        // two within the second.
        AppConfig config({.autoSaveDelay = saveDelay, .subUpdateInterval = 100ms});
        // Each coroutine gets its own shared pointer, so the counters stay valid when the
        // AppConfig is destroyed at the end of this block with a run still in progress.
        config.refreshProfile = [counts](Profile) { return slowRefresh(counts); };
        config.init();
        test::spinFor(1000ms);
    }
    EXPECT_EQ(counts->mostAtOnce, 1);
    EXPECT_GE(counts->runs, 2); // a tick after a run ended starts the next one
    // Waits for a run cut across by the end of the block, so no coroutine is left pending for the
    // next test.
    EXPECT_TRUE(test::spinUntil([&] { return counts->running == 0; }));
}

} // namespace
