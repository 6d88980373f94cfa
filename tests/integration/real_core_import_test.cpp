// A subscription imported from a loopback server through the reference core as a real process:
// the core converts and validates it, the profile is stored and selected, and selecting it makes
// the core run it with the user's mixed port, through which a page is fetched.
#include "core/lib_core.h"
#include "platform/core_host.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "services/subscription.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"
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

TEST(RealCoreImportTest, ImportedSubscriptionRunsInTheCore)
{
    TempHome home;
    Constants::setHomeDir(home.path());
    QDir().mkpath(AppConfig::profilesFullPath());
    ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
    });
    LibCoreTimings timings;
    timings.rpc.connectRetryWindow = 500ms;
    LibCore lib(timings);
    LibCore::useInstance(&lib);
    CoreConfig settings(CoreConfigTiming {100ms});
    CoreConfig::useInstance(&settings);
    CoreReload reload;
    CoreReload::useInstance(&reload);
    AppConfig &app = appConfig();
    app.selectedFile.set(std::nullopt);
    app.profiles.set({});

    Microsocks upstream;
    HttpTestServer server;
    server.route("/page", HttpTestServer::Response::ok("hello through the proxy"));
    const QByteArray yaml = "proxies:\n"
                            "  - {name: local-socks, type: socks5, server: 127.0.0.1, port: "
        + QByteArray::number(upstream.port())
        + "}\n"
          "proxy-groups:\n"
          "  - {name: choose, type: select, proxies: [local-socks, DIRECT]}\n"
          "rules:\n"
          "  - MATCH,choose\n";
    server.route("/sub",
        HttpTestServer::Response::ok(
            yaml, {{"subscription-userinfo", "upload=1; download=2; total=30"}, {"profile-update-interval", "12"}}));

    await(lib.init());
    const quint16 port = freePort();
    settings.updateCoreConfig(SingboxConfig {}.copyWith({.mixedPort = port, .portEnabled = true}));
    reload.startWatchingSelectedFile();

    await(importSubscription(server.url(u"/sub?token=secret"_s).toString()));
    ASSERT_EQ(app.profiles.peek().size(), 1);
    const Profile profile = app.profiles.peek().first();
    EXPECT_EQ(profile.interval, 12);
    ASSERT_TRUE(profile.userinfo.has_value());
    EXPECT_EQ(profile.userinfo->total, 30);
    EXPECT_EQ(app.selectedFile.peek(), profile.file);

    // Selecting the profile activates it: the core runs the converted configuration.
    ASSERT_TRUE(spinUntil([&] { return lib.state.peek() == u"running"_s; }, 15s)) << lib.state.peek().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !lib.proxyGroups.peek().isEmpty(); }, 5s));
    const auto [exitCode, body]
        = runCurl({u"-s"_s, u"--proxy"_s, u"http://127.0.0.1:%1"_s.arg(port), server.url(u"/page"_s).toString()});
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(body, QByteArray("hello through the proxy"));
    EXPECT_FALSE(app.profileError.peek().has_value());

    app.selectedFile.set(std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !settings.reloadScheduled() && !reload.activationInFlight(); }, 5s));
    await(lib.dispose());
    await(lib.serviceManager()->stop());
    if (auto writer = LogFileWriter::global())
        await(writer->close());
    CoreReload::useInstance(nullptr);
    CoreConfig::useInstance(nullptr);
    LibCore::useInstance(nullptr);
    ServiceManager::setFactory({});
}

} // namespace
