/*
 * These tests check how the core settings travel between a SingboxConfig record and config.json,
 * which is laid out like a core configuration with two extra flags. A test writes or saves a file,
 * loads it and compares the record as one line of text, or compares the JSON on disk. The form is
 * not symmetrical: some fields are left out on writing, and others get a value on reading although
 * the file lacks them. A file that cannot be read, for bad text or a wrong type, is moved aside
 * with two warnings and gives a record with nothing set.
 */
#include "data/local/core_config_storage.h"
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

// Every field of a record in one line, "-" for unset.
std::string describe(const SingboxConfig &c)
{
    // Applies the given formatter only when the field is set. For tun it is used twice, so a
    // TunConfig whose enable is unset would print as tun(-).
    const auto text = [](const auto &field, auto name) { return field ? name(*field) : u"-"_s; };
    const auto boolean = [](bool b) { return b ? u"true"_s : u"false"_s; };
    const auto number = [](std::int64_t n) { return QString::number(n); };
    const auto same = [](const QString &s) { return s; };
    const auto tun = [&](const TunConfig &t) { return u"tun("_s + text(t.enable, boolean) + u')'; };
    const auto mode = [](Mode m) { return memberName(m); };
    const auto level = [](LogLevel l) { return memberName(l); };
    // The expected strings depend on this order. "1080 true - - - - - - - false" means mixedPort
    // 1080, allowLan true and systemProxy false, with the rest unset. A new field needs a place
    // here and in each expected line.
    return QStringList {text(c.mixedPort, number), text(c.allowLan, boolean), text(c.mode, mode),
        text(c.logLevel, level), text(c.ipv6, boolean), text(c.tun, tun), text(c.externalController, boolean),
        text(c.externalControllerAddr, same), text(c.portEnabled, boolean), text(c.systemProxy, boolean)}
        .join(u' ')
        .toStdString();
}

// Ten dashes, one for each field. An empty but valid file gives false for allowLan and systemProxy
// instead, so the two outcomes can be told apart.
const std::string emptyRecord = "- - - - - - - - - -";

class CoreConfigStorageTest : public ::testing::Test {
protected:
    // Only the path is set. The directory does not exist until something is written.
    CoreConfigStorageTest() { Constants::setHomeDir(home.filePath(u"app"_s)); }

    QString path(const QString &name) const { return QDir(Constants::homeDir()).filePath(name); }

    // Creates the home directory first, since a test may place a file before anything has been
    // saved.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(Constants::homeDir());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    test::TempHome home;
    // Declared after home because it is built from home.path().
    test::LogCapture log {home.path()};
};

TEST_F(CoreConfigStorageTest, DefaultFileIsWrittenOnlyWhereNothingExists)
{
    EXPECT_FALSE(CoreConfigStorage::exists());
    CoreConfigStorage::createDefault();
    EXPECT_TRUE(CoreConfigStorage::exists());
    // The port is stored although port_enabled is false, so the number is already there when the
    // port is switched on.
    EXPECT_EQ(read(u"config.json"_s),
        "{\n"
        "  \"log\": {\n"
        "    \"level\": \"info\"\n"
        "  },\n"
        "  \"inbounds\": [\n"
        "    {\n"
        "      \"type\": \"mixed\",\n"
        "      \"tag\": \"mixed-in\",\n"
        "      \"listen\": \"127.0.0.1\",\n"
        "      \"listen_port\": 7890\n"
        "    }\n"
        "  ],\n"
        "  \"port_enabled\": false,\n"
        "  \"api_enabled\": false\n"
        "}");
    // Mode, ipv6, tun and the controller address have no place in the default file and therefore
    // load as unset.
    EXPECT_EQ(describe(CoreConfigStorage::load()), "7890 false - info - - false - false false");

    write(u"config.json"_s, "{\"port_enabled\": true}");
    CoreConfigStorage::createDefault();
    // An existing file is left byte for byte as it was, even one with a single key.
    EXPECT_EQ(read(u"config.json"_s), "{\"port_enabled\": true}");

    // The legacy migration writes the file from "config.yaml".
    removeFile(path(u"config.json"_s));
    write(u"config.yaml"_s, "mixed-port: 7891\n");
    CoreConfigStorage::createDefault();
    // With only config.yaml present nothing is created, and exists() does not count that file.
    EXPECT_FALSE(CoreConfigStorage::exists());
}

TEST_F(CoreConfigStorageTest, FileFormOfRecords)
{
    const std::pair<SingboxConfig, const char *> cases[] = {
        {SingboxConfig(), R"({"port_enabled":false,"api_enabled":false})"},
        {SingboxConfig {.systemProxy = true},
            R"({"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":7890,"set_system_proxy":true}],)"
            R"("port_enabled":false,"api_enabled":false})"},
        {SingboxConfig {.mixedPort = 1080, .allowLan = true, .systemProxy = false},
            R"({"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"0.0.0.0","listen_port":1080}],)"
            R"("port_enabled":false,"api_enabled":false})"},
        {SingboxConfig {.mode = Mode::global, .externalController = false},
            R"({"port_enabled":false,"api_enabled":false})"},
        {SingboxConfig {.mode = Mode::global, .externalController = true},
            R"({"experimental":{"clash_api":{"default_mode":"Global","external_controller":"127.0.0.1:9090"}},)"
            R"("port_enabled":false,"api_enabled":true})"},
        {SingboxConfig {.externalController = true, .externalControllerAddr = u"0.0.0.0:9999"_s, .portEnabled = true},
            R"({"experimental":{"clash_api":{"external_controller":"0.0.0.0:9999"}},"port_enabled":true,"api_enabled":true})"},
        {SingboxConfig {.logLevel = LogLevel::warning, .ipv6 = true},
            R"({"log":{"level":"warn"},"dns":{"strategy":"prefer_ipv6"},"port_enabled":false,"api_enabled":false})"},
        {SingboxConfig {.ipv6 = false, .tun = TunConfig {true}},
            R"({"dns":{"strategy":"ipv4_only"},"port_enabled":false,"api_enabled":false})"},
    };
    for (const auto &[config, expected] : cases) {
        CoreConfigStorage::save(config);
        const QByteArray text = read(u"config.json"_s);
        // The file is indented, so it is parsed and made compact before comparing. Member order
        // still counts.
        EXPECT_EQ(toCompactJson(parseJson(text)), expected);
        EXPECT_FALSE(text.endsWith('\n'));
        // The tun setting is not kept in this file. None of the expected texts contains these
        // letters, so a plain search is enough.
        EXPECT_FALSE(text.contains("tun"));
    }
    EXPECT_FALSE(QFile::exists(path(u"config.json.tmp"_s)));
}

TEST_F(CoreConfigStorageTest, ReadingRules)
{
    const std::pair<const char *, std::string> cases[] = {
        {R"({})", "- false - - - - - - - false"},
        {R"({"inbounds":[{"type":"mixed","listen_port":1080}]})", "1080 true - - - - - - - false"},
        {R"({"inbounds":[{"type":"tun"}],"port_enabled":true})", "- false - - - - - - true false"},
        {R"({"inbounds":[1,"x",null,{"type":"mixed","listen":"127.0.0.1","listen_port":7890.0,"set_system_proxy":true},)"
         R"({"type":"mixed","listen_port":1}]})",
            "7890 false - - - - - - - true"},
        {R"({"inbounds":[{"type":"mixed","listen":"::1","listen_port":7890.9}]})", "7890 true - - - - - - - false"},
        {R"({"log":{"level":"warn"}})", "- false - warning - - - - - false"},
        {R"({"log":{"level":"trace"}})", "- false - - - - - - - false"},
        {R"({"log":{"level":"WARN"}})", "- false - - - - - - - false"},
        {R"({"log":{}})", "- false - - - - - - - false"},
        {R"({"experimental":{"clash_api":{"default_mode":"GLOBAL","external_controller":"1.2.3.4:5"}},"api_enabled":true})",
            "- false global - - - true 1.2.3.4:5 - false"},
        {R"({"experimental":{"clash_api":{"default_mode":"Script"}}})", "- false - - - - - - - false"},
        {R"({"experimental":{}})", "- false - - - - - - - false"},
        {R"({"dns":{"strategy":"prefer_ipv6"}})", "- false - - true - - - - false"},
        {R"({"dns":{"strategy":"ipv4_only"}})", "- false - - false - - - - false"},
        {R"({"dns":{"strategy":"prefer_ipv4"}})", "- false - - false - - - - false"},
        {R"({"dns":{"strategy":null}})", "- false - - - - - - - false"},
        {R"({"dns":{}, "route":{"rules":[]}, "log":null})", "- false - - - - - - - false"},
    };
    for (const auto &[text, expected] : cases) {
        write(u"config.json"_s, text);
        EXPECT_EQ(describe(CoreConfigStorage::load()), expected) << text;
    }

    // What was read is written back in the core's names.
    write(u"config.json"_s,
        R"({"log":{"level":"warn"},"experimental":{"clash_api":{"default_mode":"GLOBAL"}},)"
        R"("api_enabled":true})");
    // Reading and saving again fills in what was left open: "GLOBAL" becomes "Global", the
    // controller gets its default address, and the absent port flag becomes false. The allowLan
    // false that reading supplies does not create an inbound.
    CoreConfigStorage::save(CoreConfigStorage::load());
    EXPECT_EQ(toCompactJson(parseJson(read(u"config.json"_s))),
        R"({"log":{"level":"warn"},"experimental":{"clash_api":{"default_mode":"Global",)"
        R"("external_controller":"127.0.0.1:9090"}},"port_enabled":false,"api_enabled":true})");
    // Unknown values and stray inbound entries are passed over without a warning; only a file that
    // fails to load is logged.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(CoreConfigStorageTest, DamagedFileGivesTheEmptyRecordAndIsSetAsideWhole)
{
    EXPECT_EQ(describe(CoreConfigStorage::load()), emptyRecord); // no file: no warning either
    // Wrong types are handled here like broken text, unlike in the app settings, where they reach
    // the caller. The file is valid JSON in most of these rows, yet one bad member discards the
    // whole record.
    const std::pair<QByteArray, QString> cases[] = {
        {"not json", u"FormatException: "_s},
        {"{", u"FormatException: "_s},
        {R"({"log": {"level": "in)", u"FormatException: "_s}, // cut off mid-write
        {"{\"log\": {\"level\": \"\xff\xfe\"}}", u"FormatException: "_s}, // not UTF-8
        {"[]", u"FormatException: Expected the core settings to be an object, got array"_s},
        {R"({"api_enabled":"true"})", u"FormatException: Expected a bool for \"api_enabled\", got string"_s},
        {R"({"port_enabled":1})", u"FormatException: Expected a bool for \"port_enabled\", got number"_s},
        {R"({"inbounds":{}})", u"FormatException: Expected an array for \"inbounds\", got object"_s},
        {R"({"inbounds":[{"type":"mixed","listen_port":"7890"}]})",
            u"FormatException: Expected a number for \"listen_port\", got string"_s},
        {R"({"inbounds":[{"type":"mixed","listen":1}]})",
            u"FormatException: Expected a string for \"listen\", got number"_s},
        {R"({"inbounds":[{"type":"mixed","set_system_proxy":"yes"}]})",
            u"FormatException: Expected a bool for \"set_system_proxy\", got string"_s},
        {R"({"log":"info"})", u"FormatException: Expected an object for \"log\", got string"_s},
        {R"({"log":{"level":3}})", u"FormatException: Expected a string for \"level\", got number"_s},
        {R"({"experimental":{"clash_api":[]}})", u"FormatException: Expected an object for \"clash_api\", got array"_s},
        {R"({"experimental":{"clash_api":{"default_mode":1}}})",
            u"FormatException: Expected a string for \"default_mode\", got number"_s},
        {R"({"experimental":{"clash_api":{"external_controller":9090}}})",
            u"FormatException: Expected a string for \"external_controller\", got number"_s},
        {R"({"dns":{"strategy":6}})", u"FormatException: Expected a string for \"strategy\", got number"_s},
    };
    for (const auto &[bytes, error] : cases) {
        write(u"config.json"_s, bytes);
        // Comparing with the empty record shows that nothing from the readable part of a damaged
        // file is kept.
        EXPECT_EQ(describe(CoreConfigStorage::load()), emptyRecord) << bytes.constData();
        // The defaults written next cannot replace what the user had: it is kept whole.
        EXPECT_FALSE(CoreConfigStorage::exists()) << bytes.constData();
        // Each case replaces the backup left by the one before, so the backup holds the most
        // recent damaged file.
        EXPECT_EQ(read(u"config.json.bak"_s), bytes);
        // Saving right after the failed load stands for the usual next step, and the backup must
        // survive it.
        CoreConfigStorage::save(SingboxConfig::defaults());
        EXPECT_EQ(read(u"config.json.bak"_s), bytes);
        // Guards the index below, which would be out of range with fewer than two lines. Each
        // failed load logs the reason first and the move second, so the reason is the last line
        // but one.
        ASSERT_GE(log.lines().size(), 2);
        EXPECT_TRUE(log.lines()
                        .at(log.lines().size() - 2)
                        .startsWith(u"[WARNING] [settings] Failed to load core config, using defaults: "_s + error))
            << log.lines().at(log.lines().size() - 2).toStdString();
        EXPECT_EQ(log.lines().last(), u"[WARNING] [settings] The damaged core config was moved to config.json.bak"_s);
    }
    // Two lines per case and no others: the load without a file at the start and the saves log
    // nothing. The cast keeps both sides signed.
    EXPECT_EQ(log.lines().size(), 2 * static_cast<qsizetype>(std::size(cases)));
}

TEST_F(CoreConfigStorageTest, CopyWithChangesButNeverClears)
{
    const SingboxConfig base = SingboxConfig::defaults().copyWith({.mode = Mode::direct, .tun = TunConfig {true}});
    // The fields that still print as a dash, such as allowLan and ipv6, are unset in the defaults
    // as well.
    EXPECT_EQ(describe(base), "7890 - direct info - tun(true) - 127.0.0.1:9090 false -");
    EXPECT_TRUE(base.tunEnabled());
    EXPECT_EQ(describe(base.copyWith({})), describe(base));
    // The changes are themselves a SingboxConfig in which unset means keep, so a record with
    // nothing set changes nothing and a field cannot be cleared this way.
    EXPECT_EQ(describe(base.copyWith(SingboxConfig())), describe(base));
    EXPECT_EQ(describe(base.copyWith({.mixedPort = 1, .logLevel = LogLevel::error, .tun = TunConfig {false}})),
        "1 - direct error - tun(false) - 127.0.0.1:9090 false -");
    // The tun part is replaced as a whole, not merged: a TunConfig with enable unset overrides the
    // enabled one, and unset counts as off.
    EXPECT_FALSE(base.copyWith({.tun = TunConfig {}}).tunEnabled());
}

TEST_F(CoreConfigStorageTest, FileErrors)
{
    CoreConfigStorage::save(SingboxConfig {.mixedPort = 1234});
    // A non-empty directory at the temporary name makes the save fail before it can touch the good
    // file with port 1234.
    QDir().mkpath(path(u"config.json.tmp/blocker"_s));
    EXPECT_THROW(CoreConfigStorage::save(SingboxConfig {.mixedPort = 1}), FileSystemException);
    EXPECT_EQ(CoreConfigStorage::load().mixedPort, 1234);

    // A home directory that cannot be created: createDefault gives up silently.
    write(u"plain-file"_s, "x");
    // The argument is worked out under the old home, so the new home lies below a regular file,
    // where no directory can be created.
    Constants::setHomeDir(path(u"plain-file/app"_s));
    EXPECT_NO_THROW(CoreConfigStorage::createDefault());
    EXPECT_FALSE(CoreConfigStorage::exists());
    // Neither the failed save nor the default that could not be written leaves a line in the log.
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
