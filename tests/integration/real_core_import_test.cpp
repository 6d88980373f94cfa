// Subscriptions imported from loopback servers through the reference core as a real process: the
// core converts and validates them, the profile is stored and selected, and selecting it makes
// the core run it with the user's mixed port, through which pages are fetched, and through which
// a subscription is fetched whose host cannot be reached directly.
#include "core/lib_core.h"
#include "platform/core_host.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "services/subscription.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A Clash subscription whose traffic goes to one upstream proxy of `type` at `port`.
QByteArray subscriptionThrough(const QByteArray &type, quint16 port)
{
    return "proxies:\n"
           "  - {name: upstream, type: "
        + type + ", server: 127.0.0.1, port: " + QByteArray::number(port)
        + "}\n"
          "proxy-groups:\n"
          "  - {name: choose, type: select, proxies: [upstream, DIRECT]}\n"
          "rules:\n"
          "  - MATCH,choose\n";
}

class RealCoreImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Constants::setHomeDir(home.path());
        QDir().mkpath(AppConfig::profilesFullPath());
        ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
            return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
        });
        LibCoreTimings timings;
        timings.rpc.connectRetryWindow = 500ms;
        lib.emplace(timings);
        LibCore::useInstance(&*lib);
        settings.emplace(CoreConfigTiming {100ms});
        CoreConfig::useInstance(&*settings);
        reload.emplace();
        CoreReload::useInstance(&*reload);
        appConfig().selectedFile.set(std::nullopt);
        appConfig().profiles.set({});
        await(lib->init());
    }

    void TearDown() override
    {
        appConfig().selectedFile.set(std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return !settings->reloadScheduled() && !reload->activationInFlight(); }, 5s));
        await(lib->dispose());
        await(lib->serviceManager()->stop());
        if (auto writer = LogFileWriter::global())
            await(writer->close());
        CoreReload::useInstance(nullptr);
        CoreConfig::useInstance(nullptr);
        LibCore::useInstance(nullptr);
        ServiceManager::setFactory({});
    }

    // Imports `url` as the first profile, which the core then runs with the mixed port.
    void importAndRun(const QString &url, SingboxConfig changes = {})
    {
        changes.mixedPort = mixedPort;
        changes.portEnabled = true;
        settings->updateCoreConfig(changes);
        reload->startWatchingSelectedFile();
        await(importSubscription(url));
        ASSERT_TRUE(spinUntil([&] { return lib->state.peek() == u"running"_s; }, 15s))
            << lib->state.peek().toStdString();
        ASSERT_TRUE(spinUntil([&] { return !lib->proxyGroups.peek().isEmpty(); }, 5s));
    }

    TempHome home;
    std::optional<LibCore> lib;
    std::optional<CoreConfig> settings;
    std::optional<CoreReload> reload;
    const quint16 mixedPort = freePort();
};

TEST_F(RealCoreImportTest, ImportedSubscriptionRunsInTheCore)
{
    AppConfig &app = appConfig();
    Microsocks upstream;
    HttpTestServer server;
    server.route("/page", HttpTestServer::Response::ok("hello through the proxy"));
    server.route("/sub",
        HttpTestServer::Response::ok(subscriptionThrough("socks5", upstream.port()),
            {{"subscription-userinfo", "upload=1; download=2; total=30"}, {"profile-update-interval", "12"}}));

    importAndRun(server.url(u"/sub?token=secret"_s).toString());
    ASSERT_EQ(app.profiles.peek().size(), 1);
    const Profile profile = app.profiles.peek().first();
    EXPECT_EQ(profile.interval, 12);
    ASSERT_TRUE(profile.userinfo.has_value());
    EXPECT_EQ(profile.userinfo->total, 30);
    EXPECT_EQ(app.selectedFile.peek(), profile.file);

    const auto [exitCode, body]
        = runCurl({u"-s"_s, u"--proxy"_s, u"http://127.0.0.1:%1"_s.arg(mixedPort), server.url(u"/page"_s).toString()});
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(body, QByteArray("hello through the proxy"));
    EXPECT_FALSE(app.profileError.peek().has_value());
}

// "sub.invalid" never resolves, so nothing leaves the machine: the only way to it is the upstream
// HTTP proxy the running profile routes everything to, which serves that name itself.
TEST_F(RealCoreImportTest, ASubscriptionHostOnlyTheProxyReachesIsFetchedThroughTheCore)
{
    HttpTestServer upstream;
    upstream.route("/base", HttpTestServer::Response::ok(subscriptionThrough("http", upstream.port())));
    upstream.route("/sub/p4thtok3n", HttpTestServer::Response::ok(subscriptionThrough("socks5", 1)));
    importAndRun(upstream.url(u"/base"_s).toString(), SingboxConfig {.logLevel = LogLevel::debug});
    LogFileWriter::global()->setMinLevel(LogLevel::debug);

    const QString blocked = u"http://sub.invalid/sub/p4thtok3n?token=s3cret"_s;
    await(importSubscription(blocked, u"blocked"_s));

    const QList<Profile> profiles = appConfig().profiles.peek();
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[1].url, blocked);
    EXPECT_EQ(profiles[1].name, u"blocked"_s);
    // The core tunnelled to the name through the upstream, and the request inside was the path's.
    // (The upstream also sees the core's delay tests.)
    std::vector<QByteArray> seen;
    for (const HttpTestServer::Request &request : upstream.requests()) {
        const QByteArray host = request.headers.value("host");
        if (host.startsWith("sub.invalid"))
            seen.push_back(request.method + ' ' + request.target + " host=" + host);
    }
    EXPECT_EQ(seen,
        (std::vector<QByteArray> {
            "CONNECT sub.invalid:80 host=sub.invalid:80", "GET /sub/p4thtok3n?token=s3cret host=sub.invalid"}));

    const QString log = globalLogText();
    EXPECT_TRUE(log.contains(
        u"[sub] retrying through the proxy: http://sub.invalid via 127.0.0.1:"_s + QString::number(mixedPort) + u'\n'))
        << log.toStdString();
    // Neither the program nor the core (whose debug lines the log holds) logs more of the address
    // than its host and port.
    EXPECT_TRUE(log.contains(u"connecting to sub.invalid:80"_s));
    EXPECT_FALSE(log.contains(u"p4thtok3n"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"s3cret"_s));
}

} // namespace
