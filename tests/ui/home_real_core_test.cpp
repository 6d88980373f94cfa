// The home page against the reference core as a real process: a subscription imported from a
// loopback server (its node a microsocks upstream), the toggle tapped, and the speed and traffic
// cards moving while curl fetches a page through the local proxy. A fake gsettings stands in for
// the desktop's proxy settings.
#include "core/lib_core.h"
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "data/local/file_io.h"
#include "domain/local_time.h"
#include "platform/core_host.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/subscription.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/process_probe.h"
#include "ui/ui_harness.h"
#include "utils/constants.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The number of a formatted size ("2.3 MB") in bytes.
double bytesOf(const QString &text)
{
    static const QStringList units {u"B"_s, u"KB"_s, u"MB"_s, u"GB"_s, u"TB"_s, u"PB"_s};
    const QStringList parts = text.section(u'/', 0, 0).split(u' ');
    if (parts.size() != 2 || !units.contains(parts[1]))
        return -1;
    double value = parts[0].toDouble();
    for (qsizetype i = 0; i < units.indexOf(parts[1]); ++i)
        value *= 1024;
    return value;
}

// Puts the fake gsettings first on PATH for the test's life; at the end, once the window and its
// controller are gone (so nothing restarts a core any more), stops the cores started for `home`.
class RealCoreScope {
public:
    explicit RealCoreScope(const FakeGsettings &gsettings)
        : _savedPath(qgetenv("PATH"))
    {
        qputenv("PATH", gsettings.binDir().toUtf8() + ':' + _savedPath);
    }
    ~RealCoreScope()
    {
        spinUntil([&] { return referenceCorePids(home).isEmpty(); }, 3s);
        for (int pid : referenceCorePids(home))
            ::kill(pid, SIGKILL);
        spinUntil([&] { return referenceCorePids(home).isEmpty(); }, 5s);
        qputenv("PATH", _savedPath);
    }
    QString home;

private:
    QByteArray _savedPath;
};

TEST(HomeRealCoreTest, TheToggleRunsTheProxyAndTheCardsFollowTheTraffic)
{
    FakeGsettings gsettings;
    gsettings.setValue(u"org.gnome.system.proxy"_s, u"mode"_s, u"'none'"_s);
    RealCoreScope scope(gsettings);
    UiOptions options;
    options.coreTimings = LibCoreTimings {}; // a real core on a loaded machine needs the real waits
    UiHarness h(options);
    scope.home = h.home().path();
    // The reference core stands where the fake one was.
    h.core().stopListening();
    ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
    });
    const quint16 port = freePort();
    Constants::setHomeDir(h.supportDir());
    CoreConfigStorage::save(SingboxConfig::defaults().copyWith({.mixedPort = port, .portEnabled = true}));

    Microsocks upstream;
    HttpTestServer web;
    // 1.5 MiB sent slowly, in 64 KiB pieces a quarter of a second apart: about six seconds.
    const QByteArray page(24 * 64 * 1024, 'x');
    HttpTestServer::Response slow = HttpTestServer::Response::ok(page);
    slow.chunked = true;
    slow.chunkSize = 64 * 1024;
    slow.gap = 250ms;
    web.route("/page", slow);
    web.route("/sub",
        HttpTestServer::Response::ok("proxies:\n"
                                     "  - {name: upstream, type: socks5, server: 127.0.0.1, port: "
            + QByteArray::number(upstream.port())
            + "}\n"
              "proxy-groups:\n"
              "  - {name: choose, type: select, proxies: [upstream]}\n"
              "rules:\n"
              "  - MATCH,choose\n"));

    h.start();
    ASSERT_TRUE(h.waitFor([&] { return h.lib().state.peek() == u"initialized"_s; }, 15s));
    EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Add a profile first"_s);

    await(importSubscription(web.url(u"/sub"_s).toString()));
    ASSERT_TRUE(h.waitFor([&] { return h.lib().state.peek() == u"running"_s; }, 15s))
        << h.lib().state.peek().toStdString();
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->isEnabled(); }));
    EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Enable"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"modeOption_rule"_s) != nullptr; }, 5s));

    h.click(u"toggleFab"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->property("on").toBool(); }, 5s));
    ASSERT_TRUE(
        h.waitFor([&] { return gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s) == u"'manual'"_s; }, 15s));
    ASSERT_TRUE(h.waitFor([&] { return h.lib().state.peek() == u"running"_s; }, 15s))
        << h.lib().state.peek().toStdString() << " " << h.textOf(u"dialogMessage"_s).toStdString();
    const double downloadedBefore = bytesOf(h.textOf(u"trafficDownload"_s));
    ASSERT_GE(downloadedBefore, 0);

    // A slow fetch of 3 MiB through the proxy: a report comes every second meanwhile.
    QProcess curl;
    curl.start(u"curl"_s,
        {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"--limit-rate"_s, u"600K"_s, u"-x"_s, u"http://127.0.0.1:%1"_s.arg(port),
            web.url(u"/page"_s).toString()});
    double fastest = 0;
    const bool finished = h.waitFor(
        [&] {
            fastest = std::max(fastest, bytesOf(h.textOf(u"speedDownload"_s)));
            return curl.state() == QProcess::NotRunning;
        },
        30s);
    ASSERT_TRUE(finished);
    EXPECT_EQ(curl.exitCode(), 0);
    EXPECT_GT(fastest, 64 * 1024) << "no download speed was shown during the fetch";
    EXPECT_TRUE(
        h.waitFor([&] { return bytesOf(h.textOf(u"trafficDownload"_s)) >= downloadedBefore + page.size(); }, 5s))
        << h.textOf(u"trafficDownload"_s).toStdString();
    EXPECT_GT(bytesOf(h.textOf(u"trafficUpload"_s)), 0);
    EXPECT_GT(bytesOf(h.textOf(u"memoryUsage"_s)), 0);
    // Once the fetch is over the speed falls back.
    EXPECT_TRUE(h.waitFor([&] { return h.textOf(u"speedDownload"_s) == u"0.0 B/s"_s; }, 5s));
    EXPECT_FALSE(appConfig().profileError.peek().has_value());
    EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy.http"_s, u"port"_s), QString::number(port));
}

// A reference core without CAP_NET_ADMIN (not the elevated service; the test harness drops it)
// refuses TUN mode. With the system proxy running, TUN chosen and switched on:
// the refusal is said once with what to do instead, the core goes back to the system proxy, and
// the toggle, the tray's check mark and the settings show exactly that.
TEST(HomeRealCoreTest, TunRefusedByTheCoreIsSaidOnceAndTheSystemProxyKeepsRunning)
{
    FakeGsettings gsettings;
    gsettings.setValue(u"org.gnome.system.proxy"_s, u"mode"_s, u"'none'"_s);
    RealCoreScope scope(gsettings);
    std::optional<CoreProcess> core; // outlives the window, whose controller would restart it
    UiOptions options;
    options.coreTimings = LibCoreTimings {};
    UiHarness h(options);
    scope.home = h.home().path();
    h.core().stopListening();
    Constants::setHomeDir(h.supportDir());
    QDir().mkpath(AppConfig::profilesFullPath());
    QFile profileFile(AppConfig::profilesFullPath() + u"/direct.json"_s);
    ASSERT_TRUE(profileFile.open(QIODevice::WriteOnly));
    profileFile.write(R"({"outbounds":[{"type":"direct","tag":"direct"}],"route":{"final":"direct"}})");
    profileFile.close();
    Profile profile;
    profile.file = u"direct.json"_s;
    profile.name = u"direct"_s;
    profile.time = currentLocalDateTime();
    AppStoredConfig settings;
    settings.autoCheckUpdate = false;
    settings.tunIf = false;
    settings.profiles = {profile};
    settings.selectedFile = profile.file;
    AppSettingsStorage::save(settings.toJson());
    CoreConfigStorage::save(SingboxConfig::defaults().copyWith({.mixedPort = freePort()}));
    // The core runs before the program starts, as the installed service would.
    core.emplace(h.supportDir());
    ASSERT_TRUE(core->start());

    h.start();
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->isEnabled(); }, 15s));
    h.click(u"toggleFab"_s);
    ASSERT_TRUE(
        h.waitFor([&] { return gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s) == u"'manual'"_s; }, 15s));
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->property("on").toBool(); }));

    h.click(u"proxyModeTun"_s);
    ASSERT_FALSE(h.find(u"toggleFab"_s)->property("on").toBool());
    h.click(u"toggleFab"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"choiceDialog"_s) != nullptr; }, 15s));
    const QString shown = h.textOf(u"dialogMessage"_s);
    EXPECT_TRUE(shown.startsWith(u"TUN mode could not be started: JsonRpcException: "_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"\nSystem Proxy mode works without TUN."_s)) << shown.toStdString();
    h.click(u"dialogAction_ok"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"choiceDialog"_s) == nullptr; }));

    // TUN is off everywhere; the system proxy runs as before and says so once chosen again.
    EXPECT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->isEnabled(); }, 15s));
    EXPECT_FALSE(h.find(u"toggleFab"_s)->property("on").toBool());
    EXPECT_FALSE(CoreConfig::instance().captureOn());
    EXPECT_FALSE(CoreConfig::instance().coreConfig.peek().tunEnabled());
    EXPECT_EQ(h.lib().state.peek(), u"running"_s);
    EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s), u"'manual'"_s);
    h.click(u"proxyModeSystemProxy"_s);
    EXPECT_TRUE(h.find(u"toggleFab"_s)->property("on").toBool());
    h.settle(300ms);
    EXPECT_EQ(h.find(u"choiceDialog"_s), nullptr);
    EXPECT_FALSE(readWholeFile(CoreConfigStorage::filePath()).contains("tun"));
}

} // namespace
