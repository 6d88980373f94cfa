// Starts at login against a scripted core: with no profile nothing is switched on and a
// "created" core reads "initialized"; with a profile the launch-at-login registration comes
// before the automatic connect, which switches the system proxy on.
#include "app_main.h"
#include "core/lib_core.h"
#include "domain/local_time.h"
#include "platform/login_item.h"
#include "reactive/effect.h"
#include "services/app_config.h"
#include "services/autostart.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "services/update_checker.h"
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

// Takes the place of the system's login item store, so a test registers nothing for real. A write
// only appends "registered" to the caller's list, which must outlive the store, and read() reports
// that no registration exists yet.
class RecordingLoginStore : public platform::LoginItemStore {
public:
    explicit RecordingLoginStore(QStringList *events)
        : _events(events)
    { }
    // The quotes keep a path with spaces in one piece: /opt/quorvane/quorvane with --autostart
    // gives "/opt/quorvane/quorvane" --autostart.
    std::string commandFor(const std::string &programPath, const std::string &argument) override
    {
        return "\"" + programPath + "\" " + argument;
    }
    void write(const std::string &) override { *_events << u"registered"_s; }
    void remove() override { }
    std::optional<std::string> read() override { return std::nullopt; }

private:
    QStringList *_events;
};

class AppAutostartTest : public ::testing::Test {
protected:
    // The globals that start-up goes through are replaced here, before a test calls
    // quorvaneAppMain, and TearDown undoes the replacements. The answer to core.queryState is left
    // to each test, because the reported state is what the tests build on.
    void SetUp() override
    {
        support = home.filePath(u"support"_s);
        QDir().mkpath(support + u"/profiles"_s);
        // A version this high counts as newer than the running one, so the start-up check ends in
        // an offer, which TearDown waits for.
        releases.route("/repos/owner/repo/releases/latest", HttpTestServer::Response::ok(R"({"tag_name": "v99.0.0"})"));
        setReleaseFeed({releases.url(u""_s), u"owner"_s, u"repo"_s, releases.url(u"/release"_s)});
        core.answer(u"core.queryProxies"_s, FakeCore::Reply::result(Json::array()));
        core.answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", Json::array()}}));
        core.answer(u"core.stop"_s, FakeCore::Reply::result(nullptr));
        core.answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
        core.answer(u"core.startWithContent"_s, FakeCore::Reply::result(nullptr));
        FakeServiceManager::install([](FakeServiceManager &) {}, &manager);
        LibCore::useInstance(&lib);
        CoreConfig::useInstance(&coreConfig);
        CoreReload::useInstance(&reload);
        // Every store made through the seam writes to the same list, so the order of events holds
        // even if start-up asks for more than one store.
        autostart::setSeam({[this] { return std::make_unique<RecordingLoginStore>(&events); },
            [] { return u"/opt/quorvane/quorvane"_s; }});
        appConfig().forgetLoaded(); // each test is a process start
        appConfig().appReady.set(false);
        appConfig().initError.set(std::nullopt);
        appConfig().selectedFile.set(std::nullopt);
        appConfig().autoStart.set(false);
        AppShellSeams seams;
        seams.applicationSupportDirectory = [this] { return support; };
        setAppShellSeams(seams);
    }

    // The order matters. The update check must end while the release server and the dialog probe
    // still exist, and the core client and log writer are closed while their surroundings are
    // still in place. Only then are the global pointers cleared, before the members they point to
    // are destroyed.
    void TearDown() override
    {
        EXPECT_TRUE(spinUntil([&] { return updates.offers() == 1; })); // the start-up checks ended
        await(lib.dispose());
        if (const auto writer = LogFileWriter::global())
            await(writer->close());
        setAppShellSeams({});
        autostart::setSeam({});
        CoreReload::useInstance(nullptr);
        CoreConfig::useInstance(nullptr);
        LibCore::useInstance(nullptr);
        FakeServiceManager::uninstallFactory();
        setReleaseFeed(ReleaseFeed::builtIn());
        appConfig().selectedFile.set(std::nullopt);
        appConfig().profiles.set({});
    }

    // The file is flushed when it goes out of scope, so the settings are complete on disk once
    // this returns. A failed open ends only this helper, not the calling test.
    void writeSettings(const Json &settings)
    {
        QFile file(support + u"/settings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(settings.dump()));
    }

    // Members are destroyed in reverse order: the services go before the fake core and the release
    // server, and the temporary home goes last.
    TempHome home;
    QString support;
    HttpTestServer releases;
    UpdateDialogProbe updates;
    FakeCore core;
    FakeServiceManager *manager = nullptr;
    LibCore lib;
    CoreConfig coreConfig;
    CoreReload reload;
    QStringList events;
};

TEST_F(AppAutostartTest, WithoutAProfileNothingIsSwitchedOnAndCreatedBecomesInitialized)
{
    core.answer(u"core.queryState"_s, FakeCore::Reply::result("created"));
    await(quorvaneAppMain({u"--autostart"_s}));

    EXPECT_TRUE(appConfig().appReady.peek());
    EXPECT_EQ(appConfig().initError.peek(), std::nullopt);
    EXPECT_EQ(lib.state.peek(), u"initialized"_s);
    // The field is optional, so comparing with true accepts both an unset value and an explicit
    // false.
    EXPECT_NE(coreConfig.coreConfig.peek().systemProxy, true);
    EXPECT_TRUE(core.requestsFor(u"core.startWithContent"_s).empty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(manager->starts, 0); // the core already answered
}

TEST_F(AppAutostartTest, RegistrationComesBeforeTheAutomaticConnect)
{
    core.answer(u"core.queryState"_s, FakeCore::Reply::result("created"));
    QFile profileFile(support + u"/profiles/p.json"_s);
    ASSERT_TRUE(profileFile.open(QIODevice::WriteOnly));
    profileFile.write(R"({"outbounds": [{"type": "direct", "tag": "direct"}]})");
    // Closed before start-up so that the whole profile is on disk when it is read.
    profileFile.close();
    Profile profile;
    profile.file = u"p.json"_s;
    profile.name = u"P"_s;
    profile.time = currentLocalDateTime();
    // The selection names a file that is also listed in the profiles, and "tun-if" is false so
    // that the automatic connect picks the system proxy, not TUN.
    writeSettings(Json {{"selected-file", "p.json"}, {"profiles", Json::array({profile.toJson()})}, {"tun-if", false},
        {"auto-check-update", true}});
    // Reading with get() subscribes the effect, so it runs again on each change of the core
    // settings. The contains() check keeps a later change with the proxy still on from adding a
    // second "connected".
    reactive::Effect watch([this] {
        if (coreConfig.coreConfig.get().systemProxy == true && !events.contains(u"connected"_s))
            events << u"connected"_s;
    });

    await(quorvaneAppMain({u"--enable-autostart"_s, u"--autostart"_s}));

    EXPECT_EQ(events, (QStringList {u"registered"_s, u"connected"_s}));
    EXPECT_TRUE(appConfig().autoStart.peek());
    EXPECT_EQ(appConfig().selectedFile.peek(), u"p.json"_s);
    // The core state is left as reported while a profile is selected.
    EXPECT_NE(lib.state.peek(), u"initialized"_s);
    // The core may be started only after the entry has returned, so wait for the request; the
    // assertion also guards the back() call below.
    ASSERT_TRUE(spinUntil([&] { return !core.requestsFor(u"core.startWithContent"_s).empty(); }));
    // The "content" parameter is itself JSON text inside a string, so it needs a parse of its own.
    const Json started = Json::parse(core.requestsFor(u"core.startWithContent"_s).back().params().value("content", ""));
    bool systemProxyInbound = false;
    for (const Json &inbound : started.value("inbounds", Json::array()))
        systemProxyInbound = systemProxyInbound || inbound.value("set_system_proxy", false);
    EXPECT_TRUE(systemProxyInbound);
}

} // namespace
