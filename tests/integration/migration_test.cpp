// The legacy migration against the fake core's convert and checkConfig.
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "data/local/file_io.h"
#include "i18n/locale_settings.h"
#include "services/app_config.h"
#include "services/migration.h"
#include "support/core_under_test.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

// Checks parseLegacyConfig on plain YAML text, then runs migrateLegacy in a temporary home against
// a fake core that answers core.convert and core.checkConfig. The migration tests set up the
// legacy config.yaml, a settings record and profile files as needed, await the migration, then
// compare the stored record, the files on disk and the [migrate] log lines. config.yaml is both
// the old core config and the marker: without it no migration runs, and it stays until a run ends
// without a failure.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening a QFile for writing creates the file but not its parent directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion returns from this helper only: the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Fills more than the file and the name, so that a test can see the other fields carried over to
// the converted profile.
Profile profileNamed(const QString &file, const QString &name)
{
    Profile profile;
    profile.file = file;
    profile.name = name;
    profile.type = ProfileType::url;
    profile.url = u"https://example.invalid/"_s + name;
    profile.interval = 6;
    profile.userinfo = SubscriptionInfo {.total = 100};
    return profile;
}

TEST(ParseLegacyConfig, ReadsEachKeyWithItsExactType)
{
    // Booleans are taken in several letter cases (true, False, TRUE). The collections under tun
    // and other do not make the text unreadable, unlike a list given for ipv6 in the next test.
    const SingboxConfig config = parseLegacyConfig("mode: global\n"
                                                   "log-level: warning\n"
                                                   "mixed-port: 7891\n"
                                                   "allow-lan: true\n"
                                                   "ipv6: False\n"
                                                   "external-controller: true\n"
                                                   "external-controller-addr: '127.0.0.1:9091'\n"
                                                   "port-enabled: false\n"
                                                   "mixed-system-proxy: TRUE\n"
                                                   "tun: {enable: true}\n"
                                                   "other: [1, 2]\n");
    EXPECT_EQ(config.mode, Mode::global);
    EXPECT_EQ(config.logLevel, LogLevel::warning);
    EXPECT_EQ(config.mixedPort, 7891);
    EXPECT_EQ(config.allowLan, true);
    EXPECT_EQ(config.ipv6, false);
    EXPECT_EQ(config.externalController, true);
    EXPECT_EQ(config.externalControllerAddr, u"127.0.0.1:9091"_s);
    EXPECT_EQ(config.portEnabled, false);
    EXPECT_EQ(config.systemProxy, true);
    EXPECT_FALSE(config.tun);

    // Unknown member names and null values give unset fields.
    const SingboxConfig loose = parseLegacyConfig("mode: Rule\nlog-level: warn\nmixed-port: ~\nipv6: null\n");
    // Names must match exactly: "warn" leaves the level unset although "warning" above is read.
    EXPECT_EQ(loose.mode, std::nullopt);
    EXPECT_EQ(loose.logLevel, std::nullopt);
    EXPECT_EQ(loose.mixedPort, std::nullopt);
    EXPECT_EQ(loose.ipv6, std::nullopt);
}

TEST(ParseLegacyConfig, AWrongTypeMakesTheFileUnreadable)
{
    // An unknown mode name only unsets its field, but a value of the wrong type rejects the whole
    // text: a quoted port is a string, "yes" is not a boolean, and the twenty-digit port exceeds
    // 64 bits. A root that is a list, an empty text and broken syntax are rejected too.
    for (const QByteArray &yaml :
        {QByteArray("external-controller: 127.0.0.1:9090\n"), QByteArray("mixed-port: \"7890\"\n"),
            QByteArray("mixed-port: 7890.5\n"), QByteArray("allow-lan: yes\n"), QByteArray("mode: 1\n"),
            QByteArray("mode: true\n"), QByteArray("ipv6: [true]\n"), QByteArray("mixed-port: 99999999999999999999\n"),
            QByteArray("- a list\n"), QByteArray(""), QByteArray("key: [unclosed\n")}) {
        // All inputs share one assertion, so the trace tells which of them failed.
        SCOPED_TRACE(yaml.toStdString());
        EXPECT_THROW(parseLegacyConfig(yaml), FormatException);
    }
}

class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the rest of the setup, so that the migration looks for its files in the
        // same temporary home the tests write to.
        Constants::setHomeDir(home.path());
        LocaleSettings::instance().setLocale(AppLocale::en);
        core = std::make_unique<CoreUnderTest>();
        log = std::make_unique<LogCapture>(home.path());
        // The core converts everything except a text containing "reject".
        core->core().answer(u"core.convert"_s, [](const Json &request) {
            const std::string content = request["params"]["content"].get<std::string>();
            if (content.find("reject") != std::string::npos)
                return FakeCore::Reply::error(-32000, u"cannot convert"_s);
            // Echoes the first three characters of the content, which ties a converted file to its
            // source: "yes: proxies" becomes {"from":"yes"}.
            return FakeCore::Reply::result(Json {{"json", "{\"from\":\"" + content.substr(0, 3) + "\"}"}});
        });
        // A result without an "error" member counts as a valid config; a test that needs a refusal
        // replaces this answer.
        core->core().answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
    }

    void TearDown() override
    {
        // Both end here, in the reverse of their creation, while the home directory still exists.
        log.reset();
        core.reset();
    }

    QString marker() const { return home.filePath(u"config.yaml"_s); }
    QString profilePath(const QString &file) const { return QDir(AppConfig::profilesFullPath()).filePath(file); }
    void storeProfiles(const QList<Profile> &profiles)
    {
        AppStoredConfig record;
        record.profiles = profiles;
        // value(0) gives a default profile for an empty list, where first() would need at least
        // one element.
        record.selectedFile = profiles.value(0).file;
        // A setting the migration has no business with; finding it unchanged shows that the rest
        // of the record survives the save.
        record.subUA = u"kept-ua"_s;
        AppSettingsStorage::save(record.toJson());
    }
    AppStoredConfig storedRecord() const { return AppStoredConfig::fromJson(AppSettingsStorage::load()); }

    TempHome home;
    std::unique_ptr<CoreUnderTest> core;
    std::unique_ptr<LogCapture> log;
};

TEST_F(MigrationTest, WithoutTheMarkerNothingHappens)
{
    // The YAML profile would be converted if the marker were there, so the untouched record comes
    // from the missing marker alone.
    storeProfiles({profileNamed(u"old.yaml"_s, u"old"_s)});
    writeFile(profilePath(u"old.yaml"_s), "proxies: []\n");
    await(migrateLegacy());
    EXPECT_TRUE(log->matching(u"[migrate]"_s).isEmpty());
    EXPECT_TRUE(core->core().requestsFor(u"core.convert"_s).empty());
    EXPECT_EQ(storedRecord().profiles[0].file, u"old.yaml"_s);
}

TEST_F(MigrationTest, AnUnreadableLegacyConfigKeepsTheMarker)
{
    // The address is a string where a boolean is expected, so the parser throws a FormatException.
    writeFile(marker(), "external-controller: 127.0.0.1:9090\n");
    await(migrateLegacy());
    const QStringList lines = log->matching(u"[migrate]"_s);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"[WARNING] [migrate] read legacy config.yaml failed: FormatException: "_s));
    EXPECT_EQ(lines[1], u"[WARNING] [migrate] migrate core config: config.yaml parse returned null"_s);
    // No profile failed here: the unreadable core config is enough to keep the marker.
    EXPECT_TRUE(lines[2].startsWith(u"[INFO] [migrate] migrate profiles: 0 yaml, 0 converted, 0 failed in "_s));
    EXPECT_TRUE(lines[2].endsWith(u"ms, marker kept"_s));
    EXPECT_FALSE(CoreConfigStorage::exists());
    EXPECT_TRUE(QFile::exists(marker()));
}

TEST_F(MigrationTest, ConvertsWhatItCanAndKeepsTheRest)
{
    writeFile(marker(), "external-controller: true\nmode: direct\nmixed-port: 1080\n");
    const Profile good = profileNamed(u"good.yaml"_s, u"good"_s);
    const Profile bad = profileNamed(u"bad.yml"_s, u"bad"_s);
    const Profile missing = profileNamed(u"missing.yaml"_s, u"missing"_s);
    const Profile json = profileNamed(u"1.json"_s, u"json"_s);
    // One profile for each outcome: converted, refused by the core, without a file on disk, and
    // already JSON.
    storeProfiles({good, bad, missing, json});
    writeFile(profilePath(u"good.yaml"_s), "yes: proxies\n");
    writeFile(profilePath(u"bad.yml"_s), "reject me\n");
    writeFile(profilePath(u"1.json"_s), "{}");

    await(migrateLegacy());

    EXPECT_EQ(CoreConfigStorage::load().mode, Mode::direct);
    EXPECT_EQ(CoreConfigStorage::load().mixedPort, 1080);
    const AppStoredConfig record = storedRecord();
    ASSERT_EQ(record.profiles.size(), 4);
    const Profile &converted = record.profiles[0];
    // The new file name is chosen by the migration, so only its extension is checked.
    EXPECT_TRUE(converted.file.endsWith(u".json"_s));
    EXPECT_EQ(converted.name, u"good"_s);
    EXPECT_EQ(converted.url, good.url);
    EXPECT_EQ(converted.interval, 6);
    EXPECT_EQ(converted.userinfo->total, 100);
    EXPECT_FALSE(QFile::exists(profilePath(u"good.yaml"_s)));
    QFile convertedFile(profilePath(converted.file));
    ASSERT_TRUE(convertedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(convertedFile.readAll(), "{\"from\":\"yes\"}");
    EXPECT_EQ(record.profiles[1].file, u"bad.yml"_s);
    EXPECT_TRUE(QFile::exists(profilePath(u"bad.yml"_s)));
    EXPECT_EQ(record.profiles[2].file, u"missing.yaml"_s);
    EXPECT_EQ(record.profiles[3].file, u"1.json"_s);
    EXPECT_EQ(record.selectedFile, u"good.yaml"_s); // the selection is left alone
    EXPECT_EQ(record.subUA, u"kept-ua"_s);

    EXPECT_EQ(log->matching(u"[INFO] [migrate] migrate core config: config.yaml → config.json"_s).size(), 1);
    const QStringList failed = log->matching(u"legacy profile migration failed: "_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(
        failed[0], u"[WARNING] [migrate] legacy profile migration failed: bad.yml: JsonRpcException: cannot convert"_s);
    const QStringList summary = log->matching(u"migrate profiles: "_s);
    ASSERT_EQ(summary.size(), 1);
    // The three are good.yaml, bad.yml and missing.yaml; 1.json is not counted. A missing file is
    // neither converted nor failed, so bad.yml alone keeps the marker.
    EXPECT_TRUE(summary[0].startsWith(u"[INFO] [migrate] migrate profiles: 3 yaml, 1 converted, 1 failed in "_s));
    EXPECT_TRUE(summary[0].endsWith(u"ms, marker kept"_s));
    EXPECT_TRUE(QFile::exists(marker()));
}

TEST_F(MigrationTest, FullSuccessDeletesTheMarkerSoTheNextStartDoesNothing)
{
    writeFile(marker(), "mixed-port: 7890\nallow-lan: true\n");
    // gone.yaml has no file, which is not a failure: the summary reads 2 yaml, 1 converted, 0
    // failed, and the marker may go.
    storeProfiles({profileNamed(u"a.yaml"_s, u"a"_s), profileNamed(u"gone.yaml"_s, u"gone"_s)});
    writeFile(profilePath(u"a.yaml"_s), "proxies: []\n");

    await(migrateLegacy());
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_EQ(CoreConfigStorage::load().allowLan, true);
    const QStringList summary = log->matching(u"migrate profiles: "_s);
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary[0].contains(u"2 yaml, 1 converted, 0 failed in "_s));
    EXPECT_TRUE(summary[0].endsWith(u"ms, marker deleted"_s));

    // A validation failure: the converted file is deleted again and the marker kept.
    writeFile(marker(), "allow-lan: false\n");
    storeProfiles({profileNamed(u"b.yaml"_s, u"b"_s)});
    writeFile(profilePath(u"b.yaml"_s), "proxies: []\n");
    // The call itself succeeds and the refusal is inside the result, unlike the error reply of
    // core.convert.
    core->core().answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json {{"error", "no outbounds"}}));
    // Holds the converted file of the first run and b.yaml. An equal list afterwards shows both
    // that b.yaml stayed and that no new file was left.
    const QStringList before = QDir(AppConfig::profilesFullPath()).entryList(QDir::Files);
    await(migrateLegacy());
    EXPECT_EQ(QDir(AppConfig::profilesFullPath()).entryList(QDir::Files), before);
    EXPECT_TRUE(QFile::exists(marker()));
    EXPECT_EQ(log->matching(u"b.yaml: Exception: Config validation failed: no outbounds"_s).size(), 1);
}

TEST_F(MigrationTest, OldProfileFilesStayUntilTheNewSettingsAreSaved)
{
    writeFile(marker(), "mixed-port: 7890\n");
    storeProfiles({profileNamed(u"a.yaml"_s, u"a"_s)});
    writeFile(profilePath(u"a.yaml"_s), "proxies: []\n");
    // The save of the new settings fails, as a crash at that moment would end it.
    QDir().mkpath(home.filePath(u"settings.json.tmp/blocker"_s));

    // A directory now has the name of the temporary settings file, so that file cannot be written.
    // Unlike a profile that fails to convert, this error leaves the migration as an exception.
    EXPECT_THROW(await(migrateLegacy()), FileSystemException);
    // The converted file is gone again and the old one remains, so the stored record still names a
    // file that exists.
    EXPECT_EQ(QDir(AppConfig::profilesFullPath()).entryList(QDir::Files), QStringList {u"a.yaml"_s});
    EXPECT_EQ(storedRecord().profiles.at(0).file, u"a.yaml"_s);
    EXPECT_TRUE(QFile::exists(marker()));

    // The next start converts it and only then removes the old file.
    QDir(home.filePath(u"settings.json.tmp"_s)).removeRecursively();
    // The retry can succeed because the failed run kept all it needs: the marker, the old record
    // and a.yaml.
    await(migrateLegacy());
    EXPECT_TRUE(storedRecord().profiles.at(0).file.endsWith(u".json"_s));
    EXPECT_FALSE(QFile::exists(profilePath(u"a.yaml"_s)));
    EXPECT_FALSE(QFile::exists(marker()));
}

} // namespace
