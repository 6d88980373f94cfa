// The entry when no core can be reached: the error text in the device's language, the app ready
// anyway, the later stages skipped and the window shown.
#include "app_main.h"
#include "core/lib_core.h"
#include "data/local/app_settings_storage.h"
#include "data/local/file_io.h"
#include "i18n/locale_settings.h"
#include "i18n/relative_time.h"
#include "services/app_config.h"
#include "services/update_checker.h"
#include "support/core_timings.h"
#include "support/event_loop.h"
#include "support/fake_core.h"
#include "support/fake_service_manager.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"
#include "support/update_dialog_probe.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Start-up gives up on an absent core quickly; calls keep the production timeouts.
LibCoreTimings fastTimings()
{
    // Only the connection limits are cut to fractions of a second. The call timeouts are raised to
    // 5 s and 30 s, so a slow machine does not turn an answered call into a failure.
    LibCoreTimings timings = fastCoreTimings();
    timings.connectDeadline = 300ms;
    timings.rpc.defaultTimeout = 5000ms;
    timings.rpc.longTimeout = 30000ms;
    timings.rpc.connectTimeout = 100ms;
    timings.rpc.connectRetryWindow = 50ms;
    return timings;
}

// The window seam must return a task, and co_return is what makes this function a coroutine. The
// flag comes as a pointer, so the caller's variable must live until the task ends.
QCoro::Task<> recordWindow(std::optional<bool> *hidden, bool hide)
{
    *hidden = hide;
    co_return;
}

// The two cases cover both languages and both window modes: a British device without arguments,
// and a French one with --autostart, which gets the Chinese text.
TEST(AppStartTest, UnreachableCoreEndsStartUpEarlyWithTheErrorInTheDeviceLanguage)
{
    struct Case {
        QString deviceLocale;
        QStringList arguments;
        QString expected;
    };
    // The exception's own text is not translated; only the prefix in front of it changes with the
    // language.
    const QString rendered = u"Bad state: Failed to connect to service process"_s;
    const Case cases[] = {
        {u"en_GB"_s, {}, u"Core connection failed: "_s + rendered},
        {u"fr_FR"_s, {u"--autostart"_s}, u"内核连接失败: "_s + rendered},
    };
    // Each pass builds its own home, server and client and resets the process-wide values first,
    // so the second case can't pass on what the first left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceLocale.toStdString());
        TempHome home;
        HttpTestServer releases;
        UpdateDialogProbe updates;
        releases.route("/repos/owner/repo/releases/latest", HttpTestServer::Response::ok(R"({"tag_name": "v99.0.0"})"));
        setReleaseFeed({releases.url(u""_s), u"owner"_s, u"repo"_s, releases.url(u"/release"_s)});
        // No fake core is created in this test, so whatever the manager starts, nothing answers
        // the connection.
        FakeServiceManager *manager = nullptr;
        FakeServiceManager::install([](FakeServiceManager &) {}, &manager);
        LibCore lib(fastTimings());
        LibCore::useInstance(&lib);
        LocaleSettings::instance().setDeviceLocalesSource([locale = c.deviceLocale] { return QStringList {locale}; });
        appConfig().appReady.set(false);
        appConfig().initError.set(std::nullopt);
        appConfig().selectedFile.set(std::nullopt);
        // Starts unset, so the comparison below also fails if the window was not prepared at all.
        std::optional<bool> hidden;
        AppShellSeams seams;
        // The seams refer to locals of this pass, so they must be replaced before the pass ends.
        seams.prepareWindow = [&hidden](bool hide) { return recordWindow(&hidden, hide); };
        seams.applicationSupportDirectory = [&home] { return home.filePath(u"support"_s); };
        int deepLinkStarts = 0;
        seams.initDeepLinks = [&deepLinkStarts] { ++deepLinkStarts; };
        setAppShellSeams(seams);
        // A stored selection that a successful start would load.
        QDir().mkpath(home.filePath(u"support"_s));
        QFile settings(home.filePath(u"support/settings.json"_s));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"selected-file": "a.json", "profiles": []})");
        settings.close();

        await(quorvaneAppMain(c.arguments));

        EXPECT_EQ(appConfig().initError.peek(), c.expected);
        // The Chinese relative-time words are registered under "zh_cn".
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The same instant serves as the reference, so the difference is exactly 300 seconds, or 5
        // minutes, however slowly the test runs.
        EXPECT_EQ(formatRelativeTime(now.addSecs(-5 * 60), u"zh_cn"_s, now), u"5 分钟前"_s);
        EXPECT_TRUE(appConfig().appReady.peek());
        // False for the first case and true for the second: only a start with --autostart asks for
        // a hidden window.
        EXPECT_EQ(hidden, c.arguments.contains(u"--autostart"_s));
        EXPECT_EQ(Constants::homeDir(), home.filePath(u"support"_s));
        // The default core settings exist; nothing was loaded and no hook installed.
        EXPECT_TRUE(QFile::exists(home.filePath(u"support/config.json"_s)));
        EXPECT_EQ(appConfig().selectedFile.peek(), std::nullopt);
        // An empty hook and no global log writer show that start-up stopped before the stages that
        // set them.
        EXPECT_FALSE(static_cast<bool>(lib.onProcessReady));
        EXPECT_EQ(LogFileWriter::global(), nullptr);
        EXPECT_EQ(deepLinkStarts, 1);
        ASSERT_NE(manager, nullptr);
        EXPECT_GE(manager->starts, 1);
        // The start-up checks still run.
        EXPECT_TRUE(spinUntil([&] { return updates.offers() == 1; }, 5s));
        EXPECT_EQ(releases.requests().size(), 1u);
        // The client is shut down while it is still the global instance and alive; it is destroyed
        // at the end of the pass.
        await(lib.dispose());
        LibCore::useInstance(nullptr);
        setAppShellSeams({});
        LocaleSettings::instance().setDeviceLocalesSource({});
        FakeServiceManager::uninstallFactory();
        setReleaseFeed(ReleaseFeed::builtIn());
    }
}

// Runs last in this process: it loads the process-wide settings.
TEST(AppStartTest, AfterAFailedStartExitKeepsTheSettingsAndAReconnectLoadsThem)
{
    TempHome home;
    FakeServiceManager *manager = nullptr;
    FakeServiceManager::install([](FakeServiceManager &) {}, &manager);
    LibCore lib(fastTimings());
    LibCore::useInstance(&lib);
    AppShellSeams seams;
    seams.applicationSupportDirectory = [&home] { return home.filePath(u"support"_s); };
    setAppShellSeams(seams);
    // The value is process-wide and still holds the error of the test before.
    appConfig().initError.set(std::nullopt);
    QDir().mkpath(home.filePath(u"support"_s));
    const QString settingsPath = home.filePath(u"support/settings.json"_s);
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"selected-file": "p.json", "sub-ua": "mine", "profiles": [)"
                   R"({"file": "p.json", "name": "p", "type": "file", "time": "2026-01-02T03:04:05.000"}]})");
    settings.close();
    // The exact bytes are kept, so even a rewrite with equal values but another layout would be
    // noticed.
    const QByteArray stored = readWholeFile(settingsPath);

    await(quorvaneAppMain({}));
    ASSERT_TRUE(appConfig().initError.peek().has_value());
    // The settings were not loaded after the failed start, so memory holds none of the stored
    // values. A flush that wrote anyway would replace the user's profile, selection and user
    // agent.
    flushAppConfig(); // the tray's Exit
    EXPECT_EQ(readWholeFile(settingsPath), stored);

    // The core comes up at the reconnect: the rest of start-up loads the stored values.
    FakeCore core;
    core.answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
    core.answer(u"core.stop"_s, FakeCore::Reply::result(nullptr));
    ASSERT_NE(manager, nullptr);
    // From here on the manager reports a successful start, and the fake core created above is
    // there to answer.
    manager->onStart = [] { return true; };
    // Cleared by hand so that the check after the reconnect shows whether the reconnect itself
    // reported an error.
    appConfig().initError.set(std::nullopt);
    await(reconnectCore());
    EXPECT_EQ(appConfig().initError.peek(), std::nullopt);
    EXPECT_TRUE(appConfig().loaded());
    EXPECT_EQ(appConfig().selectedFile.peek(), u"p.json"_s);
    EXPECT_EQ(appConfig().subUA.peek(), u"mine"_s);
    EXPECT_TRUE(static_cast<bool>(lib.onProcessReady));
    // Now that the settings are loaded, a flush may write. Reading the file back shows that the
    // profile, the selection and the user agent come through a failed start, a reconnect and a
    // save.
    flushAppConfig();
    const AppStoredConfig after = AppStoredConfig::fromJson(AppSettingsStorage::load());
    ASSERT_EQ(after.profiles.size(), 1);
    EXPECT_EQ(after.profiles.first().file, u"p.json"_s);
    EXPECT_EQ(after.selectedFile, u"p.json"_s);
    EXPECT_EQ(after.subUA, u"mine"_s);

    // The completed start may have opened the log file in the temporary home, so the writer is
    // closed before that home is removed.
    await(lib.dispose());
    if (auto writer = LogFileWriter::global())
        await(writer->close());
    LibCore::useInstance(nullptr);
    setAppShellSeams({});
    FakeServiceManager::uninstallFactory();
}

} // namespace
