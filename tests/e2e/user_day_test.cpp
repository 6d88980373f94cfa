// A user's day against the real reference core, without a window: first start (the core is
// started beside the program), a subscription imported from a loopback server whose nodes are
// microsocks upstreams, the system proxy on and traffic through it, groups and modes, a killed
// core recovered, the port moved, the tray's Exit, and a start at login that reconnects by itself.
#include "e2e/headless_app.h"

#include "app_main.h"
#include "platform/core_host.h"
#include "services/app_config.h"
#include "services/subscription.h"
#include "services/update_checker.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"
#include "support/update_dialog_probe.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A SOCKS5 upstream on loopback whose outgoing connections are bound to loopback too.
class LoopbackSocks {
public:
    LoopbackSocks()
        : _port(freePort())
    {
        _process.start(
            u"microsocks"_s, {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(_port), u"-b"_s, u"127.0.0.1"_s});
        _process.waitForStarted(5000);
        // A started process need not be listening yet, so connections are tried until one
        // succeeds. Each attempt waits at most 50 ms, and after 5 s the constructor goes on
        // without an error; a proxy that never listens shows up later as a failed fetch.
        spinUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, _port);
                return probe.waitForConnected(50);
            },
            5s);
    }
    ~LoopbackSocks()
    {
        _process.kill();
        _process.waitForFinished(3000);
    }
    quint16 port() const { return _port; }

private:
    quint16 _port;
    QProcess _process;
};

// The configuration last merged for the core, or a null Json while there is none.
Json mergedConfig()
{
    const std::optional<QString> text = CoreReload::instance().lastMergedConfig.peek();
    return text ? Json::parse(text->toStdString()) : Json();
}

Json mixedInbound()
{
    for (const Json &inbound : mergedConfig().value("inbounds", Json::array())) {
        if (inbound.value("type", "") == "mixed")
            return inbound;
    }
    return Json();
}

// Flushes a live writer first, so lines it still holds are in the file before it is read. After
// the tray's Exit there is no global writer and the file is read as it stands.
QStringList logLines(const QString &file)
{
    if (const auto writer = LogFileWriter::global())
        await(writer->flush());
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Counts lines, not occurrences: a text found twice in one line counts once.
qsizetype countContaining(const QStringList &lines, const QString &text)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); });
}

// The index of the first line from `from` on that contains `text`, or -1.
qsizetype indexContaining(const QStringList &lines, const QString &text, qsizetype from = 0)
{
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return i;
    }
    return -1;
}

// The upstreams, the web server and the fake desktop settings are members, so they are up before
// SetUp runs and serve both app starts of the test. The app itself lives in the test body and is
// gone by the time TearDown runs.
class UserDayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _savedPath = qgetenv("PATH");
        // Child processes inherit this PATH and look in the fake's directory first, so the real
        // desktop settings stay untouched.
        qputenv("PATH", gsettings.binDir().toUtf8() + ':' + _savedPath);
        // The inner quotes belong to the value: gsettings writes strings in quotes and numbers
        // without.
        gsettings.setValue(u"org.gnome.system.proxy"_s, u"mode"_s, u"'none'"_s);
        // The factory is global and outlives the fixture, so the lambda captures nothing and
        // TearDown resets it.
        ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
            return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
        });
        // fetchThroughProxy compares this size in full, and step 3 uses it as the least the
        // download counter must reach.
        web.route("/page", HttpTestServer::Response::ok(QByteArray(256 * 1024, 'x')));
        web.route("/generate_204", HttpTestServer::Response::withStatus(204));
        // 1024 bytes in chunks of 256 make four chunks; with 700 ms between them the response
        // takes about 2.1 s, long enough to see its connection in the count.
        HttpTestServer::Response slow = HttpTestServer::Response::ok(QByteArray(1024, 'y'));
        slow.chunked = true;
        slow.chunkSize = 256;
        slow.gap = 700ms;
        web.route("/slow", slow);
        // The release check of the start-up checks asks this server, never the internet.
        web.route("/repos/owner/repo/releases/latest", HttpTestServer::Response::ok(R"({"tag_name": "v99.0.0"})"));
        // The tag v99.0.0 stands far above the program's own version, so each start should lead to
        // one update offer, which steps 1 and 8 count.
        setReleaseFeed({web.url(u""_s), u"owner"_s, u"repo"_s, web.url(u"/release"_s)});
    }

    // A failed ASSERT in the test body also ends up here, perhaps with the core still running. It
    // is asked to stop, given 5 s to exit and then killed, so that it does not outlive the
    // temporary home.
    void TearDown() override
    {
        if (LibCore::instance().serviceManager())
            await(LibCore::instance().serviceManager()->stop());
        spinUntil([&] { return referenceCorePids(home.path()).isEmpty(); }, 5s);
        for (int pid : referenceCorePids(home.path()))
            ::kill(pid, SIGKILL);
        if (const auto writer = LogFileWriter::global())
            await(writer->close());
        // The factory, the release feed and PATH are process-wide and would otherwise carry over
        // into later tests.
        ServiceManager::setFactory({});
        setReleaseFeed(ReleaseFeed::builtIn());
        qputenv("PATH", _savedPath);
    }

    int releaseChecks() const
    {
        return static_cast<int>(std::count_if(web.requests().begin(), web.requests().end(),
            [](const HttpTestServer::Request &r) { return r.target.endsWith("/releases/latest"); }));
    }

    // The two nodes are the local SOCKS servers and the url-test group probes this test's own web
    // server, so a delay test needs no internet. The adjacent literals join into one string before
    // arg fills in %1 to %3.
    QByteArray subscriptionYaml() const
    {
        const QString text = u"proxies:\n"
                             "  - {name: node-a, type: socks5, server: 127.0.0.1, port: %1}\n"
                             "  - {name: node-b, type: socks5, server: 127.0.0.1, port: %2}\n"
                             "proxy-groups:\n"
                             "  - name: Loopback\n"
                             "    type: url-test\n"
                             "    url: http://127.0.0.1:%3/generate_204\n"
                             "    proxies: [node-a, node-b]\n"_s.arg(socksA.port())
                                 .arg(socksB.port())
                                 .arg(web.port());
        return text.toUtf8();
    }

    // curl through the local proxy; true when the whole page came back.
    bool fetchThroughProxy(quint16 port)
    {
        // curl can exit with 0 on an HTTP error page, so the length of the body is checked as
        // well.
        const auto [code, body]
            = runCurl({u"-x"_s, u"http://127.0.0.1:"_s + QString::number(port), web.url(u"/page"_s).toString()});
        return code == 0 && body.size() == 256 * 1024;
    }

    void expectDesktopProxy(quint16 port)
    {
        EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s), u"'manual'"_s);
        EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy.http"_s, u"port"_s), QString::number(port));
    }

    // Built first and destroyed last, so the home directory exists for the whole life of the other
    // members.
    TempHome home;
    FakeGsettings gsettings;
    HttpTestServer web;
    UpdateDialogProbe updates;
    LoopbackSocks socksA;
    LoopbackSocks socksB;

private:
    QByteArray _savedPath;
};

// The steps share one home and build on each other: the profile imported in step 2 carries the
// traffic of steps 3 to 6, and step 8 starts from what step 7 left behind. ASSERT mostly guards
// what later steps rely on, so a broken step ends the run early.
TEST_F(UserDayTest, FromFirstStartToStartAtLogin)
{
    ASSERT_TRUE(referenceCorePids(home.path()).isEmpty());
    auto app = std::make_unique<HeadlessApp>();

    // 1. First start: the core is started beside the program, the log is written, ready.
    app->start({});
    const QString logFile = Constants::homeDir() + u"/quorvane.log"_s;
    EXPECT_TRUE(Constants::homeDir().startsWith(home.path()));
    EXPECT_TRUE(appConfig().appReady.peek());
    EXPECT_EQ(appConfig().initError.peek(), std::nullopt);
    EXPECT_EQ(app->windowHidden(), false);
    ASSERT_EQ(referenceCorePids(home.path()).size(), 1);
    EXPECT_TRUE(QFile::exists(Constants::homeDir() + u"/config.json"_s));
    EXPECT_EQ(LibCore::instance().state.peek(), u"initialized"_s);
    // The start-up checks may still be going when start returns, so the offer is waited for; the
    // request count is read only after it.
    EXPECT_TRUE(spinUntil([&] { return updates.offers() == 1; }, 10s)); // the start-up checks ran
    EXPECT_EQ(releaseChecks(), 1);
    {
        const QStringList lines = logLines(logFile);
        qsizetype at = 0;
        for (const QString &stage :
            {u"LibCore.init: "_s, u"initCore: "_s, u"migrateLegacy: "_s, u"initCoreConfig: "_s, u"initAppConfig: "_s,
                u"desktop state after syncKernelState: "_s, u"startWatchingSelectedFile: "_s, u"done: "_s}) {
            // Each search begins at the line of the previous stage, which enforces the order. The
            // assertion below also keeps a -1 from becoming the next start index.
            at = indexContaining(lines, u"[startup] [startup] "_s + stage, at);
            ASSERT_GE(at, 0) << "missing or out of order: " << stage.toStdString();
        }
        EXPECT_TRUE(lines[at].endsWith(u"finalState=initialized"_s)) << lines[at].toStdString();
    }

    // The user moves the mixed port off the default (which another program may hold) to a free one.
    const quint16 port = freePort();
    CoreConfig::instance().updateCoreConfig({.mixedPort = port});

    // 2. Import a subscription: stored, selected, activated, running.
    web.route("/sub",
        HttpTestServer::Response::ok(subscriptionYaml(),
            {{"subscription-userinfo", "upload=100; download=200; total=1000; expire=2000000000"},
                {"profile-update-interval", "12"}}));
    await(importSubscription(web.url(u"/sub"_s).toString(), u"Day"_s));
    ASSERT_EQ(appConfig().profiles.peek().size(), 1);
    const Profile profile = appConfig().profiles.peek().first();
    // The name is the one passed to the import; the interval and the total come from the two
    // response headers.
    EXPECT_EQ(profile.name, u"Day"_s);
    EXPECT_EQ(profile.interval, 12);
    ASSERT_TRUE(profile.userinfo.has_value());
    EXPECT_EQ(profile.userinfo->total, 1000);
    EXPECT_EQ(appConfig().selectedFile.peek(), profile.file);
    ASSERT_TRUE(spinUntil([] { return LibCore::instance().state.peek() == u"running"_s; }, 20s));

    // 3. The system proxy: merged inbound, desktop pointed at it, traffic counted.
    await(CoreConfig::instance().toggleSystemProxy(true));
    // The merged configuration is awaited before the state: the state already read "running"
    // before the toggle, so waiting for it alone could succeed at once on the old configuration.
    ASSERT_TRUE(spinUntil([] { return mixedInbound().value("set_system_proxy", false); }, 20s));
    EXPECT_EQ(mixedInbound().value("listen_port", 0), port);
    ASSERT_TRUE(spinUntil([] { return LibCore::instance().state.peek() == u"running"_s; }, 20s));
    expectDesktopProxy(port);
    ASSERT_TRUE(fetchThroughProxy(port));
    EXPECT_TRUE(spinUntil(
        [] {
            const auto stats = LibCore::instance().stats.peek();
            // The page body alone is 256 * 1024 = 262144 bytes. This is a lower bound, since
            // headers and other traffic may be counted too.
            return stats && stats->downloadTotal >= 256 * 1024;
        },
        10s));
    {
        // Started without waiting for its end, so the count can be watched while the response
        // trickles in: it has to rise to at least 1 and fall back to 0 once curl is done.
        QProcess slowCurl;
        slowCurl.start(u"curl"_s,
            {u"-sS"_s, u"--max-time"_s, u"20"_s, u"-o"_s, u"/dev/null"_s, u"-x"_s,
                u"http://127.0.0.1:"_s + QString::number(port), web.url(u"/slow"_s).toString()});
        EXPECT_TRUE(spinUntil([] { return LibCore::instance().connectionCount.peek() >= 1; }, 10s));
        EXPECT_TRUE(spinUntil([&] { return slowCurl.state() == QProcess::NotRunning; }, 20s));
        EXPECT_EQ(slowCurl.exitCode(), 0);
        EXPECT_TRUE(spinUntil([] { return LibCore::instance().connectionCount.peek() == 0; }, 10s));
    }

    // 4. Another member of the selector, a group delay test, global mode and back.
    ASSERT_TRUE(spinUntil(
        [] {
            // The selector "proxy" is not in subscriptionYaml, whose only group is Loopback. It
            // has to be listed before one of its members can be chosen below.
            for (const ProxyGroup &group : LibCore::instance().proxyGroups.peek()) {
                if (group.tag == u"proxy"_s)
                    return true;
            }
            return false;
        },
        10s));
    await(LibCore::instance().selectProxy(u"proxy"_s, u"node-b"_s));
    EXPECT_EQ(LibCore::instance().selectedProxies.peek().value(u"proxy"_s), u"node-b"_s);
    EXPECT_TRUE(fetchThroughProxy(port));
    const ProxyDelays delays = await(LibCore::instance().testGroupDelay(u"Loopback"_s));
    // One entry for each node of the group. A delay above 0 for both shows that each upstream
    // carried a probe, not just the selected one.
    ASSERT_EQ(delays.size(), 2);
    for (auto it = delays.begin(); it != delays.end(); ++it)
        EXPECT_GT(it.value(), 0) << it.key().toStdString();
    await(CoreConfig::instance().changeMode(Mode::global));
    EXPECT_TRUE(spinUntil([] { return LibCore::instance().mode.peek() == u"global"_s; }, 5s));
    EXPECT_TRUE(fetchThroughProxy(port));
    // Rule mode is put back because the remaining steps go on from here.
    await(CoreConfig::instance().changeMode(Mode::rule));
    EXPECT_TRUE(spinUntil([] { return LibCore::instance().mode.peek() == u"rule"_s; }, 5s));

    // 5. The core killed: recovered, the profile activated again, the proxy works again.
    {
        // Kept to tell the replacement core from the killed one.
        const QList<int> pids = referenceCorePids(home.path());
        ASSERT_EQ(pids.size(), 1);
        ::kill(pids.first(), SIGKILL);
        ASSERT_TRUE(spinUntil([] { return LibCore::instance().state.peek() != u"running"_s; }, 10s));
        // All three conditions are needed together: the state alone does not show which process it
        // belongs to, and a changed pid list alone could be empty or name a core that is not ready
        // yet.
        ASSERT_TRUE(spinUntil(
            [&] {
                const QList<int> now = referenceCorePids(home.path());
                return LibCore::instance().state.peek() == u"running"_s && now.size() == 1 && now != pids;
            },
            40s));
        // Polled, because the first fetches may come before the new core accepts connections.
        EXPECT_TRUE(spinUntil([&] { return fetchThroughProxy(port); }, 10s));
        expectDesktopProxy(port);
    }

    // 6. The port moved: two quick edits, one debounced reload, the proxy on the new port.
    const quint16 newPort = freePort();
    {
        // Earlier steps may have logged reloads as well, so only the increase over this number
        // counts.
        const qsizetype firedBefore = countContaining(logLines(logFile), u"_scheduleReload: firing asyncProfile"_s);
        // This port is a throwaway value. The second edit follows at once, so a single reload
        // should pick up newPort and this one should not get a reload of its own.
        CoreConfig::instance().updateCoreConfig(SingboxConfig {.mixedPort = freePort()});
        CoreConfig::instance().updateCoreConfig(SingboxConfig {.mixedPort = newPort});
        ASSERT_TRUE(spinUntil([&] { return mixedInbound().value("listen_port", 0) == newPort; }, 20s));
        ASSERT_TRUE(spinUntil([] { return LibCore::instance().state.peek() == u"running"_s; }, 20s));
        spinFor(1500ms); // a second reload would have fired by now
        EXPECT_EQ(countContaining(logLines(logFile), u"_scheduleReload: firing asyncProfile"_s), firedBefore + 1);
        EXPECT_TRUE(spinUntil([&] { return fetchThroughProxy(newPort); }, 10s));
        // The old port must be closed, not merely joined by the new one.
        EXPECT_FALSE(fetchThroughProxy(port));
        expectDesktopProxy(newPort);
    }

    // 7. Exit as the tray does: settings saved, the core's configuration stopped, log closed.
    app->exitLikeTray();
    // Closing the writer also has to withdraw it as the global one; logLines below then reads the
    // finished file directly.
    EXPECT_EQ(LogFileWriter::global(), nullptr);
    // Exit must give the desktop its direct connection back, or other programs would keep using a
    // proxy that no longer listens.
    EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s), u"'none'"_s);
    EXPECT_FALSE(fetchThroughProxy(newPort));
    {
        QFile settings(Constants::homeDir() + u"/settings.json"_s);
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        // Read from disk rather than from appConfig, to show that the selection was really saved.
        EXPECT_EQ(Json::parse(settings.readAll().toStdString()).value("selected-file", ""), profile.file.toStdString());
    }
    // The log is kept across starts: one finished start so far, two after step 8.
    EXPECT_EQ(countContaining(logLines(logFile), u"[startup] [startup] done: "_s), 1);

    // 8. Started at login: the window stays hidden and the proxy comes back by itself.
    app.reset();
    // The old app has to be destroyed first. A plain assignment would build the new one and then
    // run the old destructor, which sets the global instances to null right after the new ones
    // were installed.
    app = std::make_unique<HeadlessApp>();
    app->start({u"--autostart"_s});
    EXPECT_EQ(app->windowHidden(), true);
    EXPECT_TRUE(appConfig().appReady.peek());
    EXPECT_EQ(appConfig().initError.peek(), std::nullopt);
    // No profile, port or proxy setting is given again, so the connection that comes back rests on
    // what the first run left.
    ASSERT_TRUE(spinUntil([] { return LibCore::instance().state.peek() == u"running"_s; }, 20s));
    EXPECT_TRUE(spinUntil([&] { return fetchThroughProxy(newPort); }, 10s));
    expectDesktopProxy(newPort);
    EXPECT_EQ(countContaining(logLines(logFile), u"[startup] [startup] done: "_s), 2);
    // The probe belongs to the fixture and counts across both starts, so 2 means one offer for
    // each.
    EXPECT_TRUE(spinUntil([&] { return updates.offers() == 2; }, 10s));
    app->exitLikeTray();
    app.reset();
}

} // namespace
