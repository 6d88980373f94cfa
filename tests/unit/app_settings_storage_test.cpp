/*
 * These tests cover the settings file in two layers: AppSettingsStorage moves JSON between disk
 * and memory, and AppStoredConfig turns that JSON into a record and back. Each test gets its own
 * temporary home and log capture, writes or damages files there, then checks the record, the raw
 * bytes and the logged lines. Damage that stops the file being read as an object is absorbed by
 * load, which sets the file aside and warns. A wrong type inside a readable object is thrown by
 * fromJson instead, and the file stays as it was.
 */
#include "data/local/app_settings_storage.h"
#include "data/local/file_io.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

class AppSettingsStorageTest : public ::testing::Test {
protected:
    // The "app" directory is only named here, not created, so a test starts with no home directory
    // and the first save has to make it. The home member is already constructed when this body
    // runs.
    AppSettingsStorageTest() { Constants::setHomeDir(home.filePath(u"app"_s)); }

    QString path(const QString &name) const { return QDir(Constants::homeDir()).filePath(name); }

    // ASSERT_TRUE leaves only this helper when it fails, so the calling test carries on. The file
    // is closed, and so flushed, when the QFile goes out of scope.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(Constants::homeDir());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The "(missing)" marker keeps an absent file apart from an empty one, which matters where the
    // expected content is itself empty.
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Runs both layers in one call, so a FormatException from fromJson reaches the test while the
    // damage that load absorbs does not.
    static AppStoredConfig loadRecord() { return AppStoredConfig::fromJson(AppSettingsStorage::load()); }

    test::TempHome home;
    // Must stay below home: its initialiser uses home.path(), and reverse destruction ends the
    // capture before the directory object goes.
    test::LogCapture log {home.path()};
};

// The file name is the only part that varies. The time carries milliseconds and userinfo is a
// nested object, so a round trip also exercises those forms.
Profile sampleProfile(const QString &file)
{
    return Profile::fromJson(parseJson(
        u"{\"file\":\"%1\",\"name\":\"Sub\",\"type\":\"url\",\"time\":\"2024-05-01T08:30:15.250\",\"url\":\"https://"
        "example.test/s\",\"interval\":24,\"userinfo\":{\"upload\":1,\"download\":2,\"total\":3,\"expire\":4}}"_s
            .arg(file)
            .toUtf8()));
}

TEST_F(AppSettingsStorageTest, MissingFileReadsAsDefaultsAndSaveWritesEveryKeyInOrder)
{
    // A file that does not exist is an ordinary state: load gives an empty object, and the
    // defaults below come from fromJson filling in absent keys.
    EXPECT_EQ(AppSettingsStorage::load(), Json::object());
    const AppStoredConfig config = loadRecord();
    EXPECT_EQ(config.selectedFile, std::nullopt);
    EXPECT_TRUE(config.profiles.isEmpty());
    EXPECT_EQ(config.tunIf, std::nullopt);
    EXPECT_EQ(config.subUA, QString());
    EXPECT_TRUE(config.autoCheckUpdate);
    EXPECT_FALSE(config.autoStart);
    EXPECT_EQ(config.tunStack, TunStack::mixed);
    // Only the shape of the two default addresses is checked. The file comparison below splices in
    // the actual values, so changing a default host does not break this test.
    EXPECT_TRUE(config.delayTestUrl.startsWith(u"http://"_s) && config.delayTestUrl.endsWith(u"/generate_204"_s));
    EXPECT_TRUE(config.ruleSetProxy.startsWith(u"https://"_s) && !config.ruleSetProxy.endsWith(u'/'));

    // The home directory does not exist yet: saving creates it.
    AppSettingsStorage::save(config.toJson());
    // The comparison is byte for byte: it fixes the key order, the two-space indent and the
    // missing final newline, and shows that unset values are written as null rather than left out.
    EXPECT_EQ(read(u"settings.json"_s),
        "{\n"
        "  \"selected-file\": null,\n"
        "  \"profiles\": [],\n"
        "  \"delay-test-url\": \""
            + config.delayTestUrl.toUtf8()
            + "\",\n"
              "  \"tun-if\": null,\n"
              "  \"sub-ua\": \"\",\n"
              "  \"theme-mode\": null,\n"
              "  \"ignored-version\": null,\n"
              "  \"auto-check-update\": true,\n"
              "  \"locale\": null,\n"
              "  \"auto-start\": false,\n"
              "  \"tun-stack\": \"mixed\",\n"
              "  \"rule-set-proxy\": \""
            + config.ruleSetProxy.toUtf8() + "\"\n}");
    // A save goes through this temporary name, so a finished save must leave nothing behind under
    // it.
    EXPECT_FALSE(QFile::exists(path(u"settings.json.tmp"_s)));
}

TEST_F(AppSettingsStorageTest, RecordSurvivesAWriteAndARead)
{
    // The fields are given values away from the defaults, such as false for autoCheckUpdate and
    // gvisor for tunStack. A key that is written but not read back would then return as its
    // default and make the two JSON forms differ.
    AppStoredConfig config;
    config.selectedFile = u"b.json"_s;
    config.profiles = {sampleProfile(u"a.json"_s), sampleProfile(u"b.json"_s)};
    config.delayTestUrl = u"http://127.0.0.1:1/generate_204"_s;
    config.tunIf = true;
    config.subUA = u"clash.meta"_s;
    config.themeMode = u"dark"_s;
    config.ignoredVersion = u"2.0.0"_s;
    config.autoCheckUpdate = false;
    config.locale = u"zh"_s;
    config.autoStart = true;
    config.tunStack = TunStack::gvisor;
    config.ruleSetProxy = QString();
    AppSettingsStorage::save(config.toJson());
    const AppStoredConfig back = loadRecord();
    EXPECT_EQ(back.toJson(), config.toJson());
    // An empty mirror is a real setting, not an absent one, so reading it back must not bring in
    // the default.
    EXPECT_EQ(back.ruleSetProxy, QString());

    // Clearing a value that was saved as true must overwrite it with null, otherwise the old
    // choice would come back on the next load.
    config.tunIf = std::nullopt;
    AppSettingsStorage::save(config.toJson());
    EXPECT_TRUE(read(u"settings.json"_s).contains("\"tun-if\": null,"));
    EXPECT_EQ(loadRecord().tunIf, std::nullopt);
}

TEST_F(AppSettingsStorageTest, TunStackAndMirrorReadingRules)
{
    // The match is exact: "System" differs from "system" only in case and still falls back to
    // mixed, as do an unknown name, null and an absent key. None of these throws, but a number
    // does, as WrongTypesReachTheCallerAndLeaveTheFileAlone shows.
    const std::pair<const char *, TunStack> stacks[] = {
        {R"({"tun-stack":"gvisor"})", TunStack::gvisor},
        {R"({"tun-stack":"system"})", TunStack::system},
        {R"({"tun-stack":"System"})", TunStack::mixed},
        {R"({"tun-stack":"lwip"})", TunStack::mixed},
        {R"({"tun-stack":null})", TunStack::mixed},
        {R"({})", TunStack::mixed},
    };
    for (const auto &[text, stack] : stacks)
        EXPECT_EQ(AppStoredConfig::fromJson(parseJson(std::string_view(text))).tunStack, stack) << text;
    EXPECT_EQ(_parseTunStack(std::nullopt), TunStack::mixed);

    const auto mirror = [](std::string_view text) { return AppStoredConfig::fromJson(parseJson(text)).ruleSetProxy; };
    // An empty string is kept as it is, while null and an absent key both give the default mirror.
    EXPECT_EQ(mirror(R"({"rule-set-proxy":""})"), QString());
    EXPECT_EQ(mirror(R"({"rule-set-proxy":null})"), defaultRuleSetProxy());
    EXPECT_EQ(mirror(R"({})"), defaultRuleSetProxy());
}

TEST_F(AppSettingsStorageTest, DamagedFileIsSetAsideWithAWarning)
{
    // Where the text itself cannot be parsed, only the exception prefix is expected, since the
    // rest is the parser's own wording. For valid JSON that is not an object the full message is
    // given.
    const std::pair<QByteArray, QString> damaged[] = {
        {"not json", u"FormatException: "_s},
        {"{", u"FormatException: "_s},
        {"", u"FormatException: "_s},
        {"[1, 2]", u"FormatException: Expected the settings file to be an object, got array"_s},
        {"\"text\"", u"FormatException: Expected the settings file to be an object, got string"_s},
        {"{\"sub-ua\": \"\xff\"}", u"FormatException: "_s},
    };
    // An older backup must not block the move: the first damaged file replaces this one, and each
    // later case replaces the one before.
    write(u"settings.json.bak"_s, "older set-aside file");
    for (const auto &[bytes, error] : damaged) {
        write(u"settings.json"_s, bytes);
        EXPECT_EQ(AppSettingsStorage::load(), Json::object()) << bytes.constData();
        EXPECT_FALSE(QFile::exists(path(u"settings.json"_s))) << bytes.constData();
        EXPECT_EQ(read(u"settings.json.bak"_s), bytes);
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_TRUE(log.lines().last().startsWith(u"[WARNING] [settings] Failed to load settings: "_s + error))
            << log.lines().last().toStdString();
    }
    AppSettingsStorage::save(AppStoredConfig().toJson());
    EXPECT_EQ(loadRecord().toJson(), AppStoredConfig().toJson());
    // Six damaged files give one warning each. The save and the good load after them add nothing.
    EXPECT_EQ(log.lines().size(), 6);
}

TEST_F(AppSettingsStorageTest, WrongTypesReachTheCallerAndLeaveTheFileAlone)
{
    // Each row is a readable object with one bad value. The last row shows that a profile type is
    // matched by exact case and, unlike tun-stack, has no fallback.
    const std::pair<const char *, QString> cases[] = {
        {R"({"selected-file": 1})", u"Expected a string for \"selected-file\", got number"_s},
        {R"({"profiles": {}})", u"Expected an array for \"profiles\", got object"_s},
        {R"({"profiles": [1]})", u"Expected a profile to be an object, got number"_s},
        {R"({"delay-test-url": false})", u"Expected a string for \"delay-test-url\", got bool"_s},
        {R"({"tun-if": "true"})", u"Expected a bool for \"tun-if\", got string"_s},
        {R"({"sub-ua": []})", u"Expected a string for \"sub-ua\", got array"_s},
        {R"({"theme-mode": 0})", u"Expected a string for \"theme-mode\", got number"_s},
        {R"({"ignored-version": 2})", u"Expected a string for \"ignored-version\", got number"_s},
        {R"({"auto-check-update": 1})", u"Expected a bool for \"auto-check-update\", got number"_s},
        {R"({"locale": true})", u"Expected a string for \"locale\", got bool"_s},
        {R"({"auto-start": "no"})", u"Expected a bool for \"auto-start\", got string"_s},
        {R"({"tun-stack": 2})", u"Expected a string for \"tun-stack\", got number"_s},
        {R"({"rule-set-proxy": {}})", u"Expected a string for \"rule-set-proxy\", got object"_s},
        {R"({"profiles": [{"file":"a","name":"A","type":"URL","time":"2024-05-01"}]})",
            u"`URL` is not one of the supported values: url, file"_s},
    };
    for (const auto &[text, message] : cases) {
        write(u"settings.json"_s, text);
        // A try block is used instead of EXPECT_THROW because the message is compared too.
        // ADD_FAILURE covers the case where nothing is thrown.
        try {
            loadRecord();
            ADD_FAILURE() << text;
        } catch (const FormatException &e) {
            EXPECT_EQ(e.message(), message) << text;
        }
        // The error arises after load has returned, so the file is neither moved nor rewritten and
        // one bad value does not cost the user the rest.
        EXPECT_EQ(read(u"settings.json"_s), QByteArray(text));
        EXPECT_FALSE(QFile::exists(path(u"settings.json.bak"_s)));
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AppSettingsStorageTest, EarlierProductFileIsTakenOverOnce)
{
    // Taken over unchanged, unknown keys included.
    write(u"quellam.json"_s, R"({"sub-ua":"old","unknown":1})");
    EXPECT_EQ(AppSettingsStorage::load(), parseJson(std::string_view(R"({"sub-ua":"old","unknown":1})")));
    EXPECT_FALSE(QFile::exists(path(u"quellam.json"_s)));
    // The compact input comes back indented, so the data is parsed and written anew, not renamed
    // into place.
    EXPECT_EQ(read(u"settings.json"_s), "{\n  \"sub-ua\": \"old\",\n  \"unknown\": 1\n}");

    // With both present, the earlier file is deleted and ignored.
    write(u"quellam.json"_s, R"({"sub-ua":"older"})");
    EXPECT_EQ(loadRecord().subUA, u"old"_s);
    EXPECT_FALSE(QFile::exists(path(u"quellam.json"_s)));

    // A damaged earlier file stays for the next attempt, silently.
    removeFile(path(u"settings.json"_s));
    // "[]" is valid JSON but not an object, and is treated like the broken "{". The current file
    // had to be removed first, because while it exists the earlier file is deleted without being
    // taken over.
    for (const QByteArray &bad : {QByteArray("{"), QByteArray("[]")}) {
        write(u"quellam.json"_s, bad);
        EXPECT_EQ(AppSettingsStorage::load(), Json::object());
        EXPECT_EQ(read(u"quellam.json"_s), bad);
        EXPECT_FALSE(QFile::exists(path(u"settings.json"_s)));
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AppSettingsStorageTest, CopyWithKeepsOrClearsTheIgnoredVersion)
{
    AppStoredConfig config;
    config.ignoredVersion = u"1.0.0"_s;
    config.subUA = u"ua"_s;
    // There are three cases: a field not mentioned keeps its value, a given but empty optional
    // clears it, and a given string replaces it.
    EXPECT_EQ(config.copyWith({}).ignoredVersion, u"1.0.0"_s);
    EXPECT_EQ(config.copyWith({.ignoredVersion = std::optional<QString>()}).ignoredVersion, std::nullopt);
    EXPECT_EQ(config.copyWith({.ignoredVersion = std::optional(u"2.0.0"_s)}).ignoredVersion, u"2.0.0"_s);

    const AppStoredConfig withProfiles = config.copyWith({.profiles = QList<Profile> {sampleProfile(u"x"_s)}});
    ASSERT_EQ(withProfiles.profiles.size(), 1);
    EXPECT_EQ(withProfiles.profiles[0].file, u"x"_s);
    EXPECT_EQ(withProfiles.ignoredVersion, u"1.0.0"_s);
    EXPECT_EQ(withProfiles.subUA, u"ua"_s);
}

TEST_F(AppSettingsStorageTest, FailedSaveLeavesThePreviousFile)
{
    AppSettingsStorage::save(parseJson(std::string_view(R"({"sub-ua":"kept"})")));
    // A directory holding another directory sits at the temporary name, so the save can neither
    // open it as a file nor remove it as an empty directory.
    QDir().mkpath(path(u"settings.json.tmp/blocker"_s));
    EXPECT_THROW(AppSettingsStorage::save(AppStoredConfig().toJson()), FileSystemException);
    // The real file is replaced only after the temporary one is written, so a failure at that step
    // leaves the old content readable.
    EXPECT_EQ(loadRecord().subUA, u"kept"_s);

    // A stale temporary file from an interrupted save is reused.
    QDir(path(u"settings.json.tmp"_s)).removeRecursively();
    // The leftover is far longer than a default record, so writing over it without truncating
    // would leave stray bytes after the JSON.
    write(u"settings.json.tmp"_s, QByteArray(10000, 'x'));
    AppSettingsStorage::save(AppStoredConfig().toJson());
    EXPECT_EQ(loadRecord().subUA, QString());
    EXPECT_FALSE(QFile::exists(path(u"settings.json.tmp"_s)));
}

} // namespace
