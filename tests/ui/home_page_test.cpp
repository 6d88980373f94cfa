// The home page with real input against the fake core: the statistics cards without and with
// reports, the toggle's enabled state, label and action in both capture modes with their failures,
// the outbound mode options, the capture mode choice, the staggered grid's columns, and the
// start-up error band.
#include "core/lib_core.h"
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "data/local/file_io.h"
#include "domain/local_time.h"
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "support/fake_service_manager.h"
#include "ui/ui_harness.h"
#include "utils/constants.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

#include <set>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// What the program finds in its home at start.
struct HomeSetup {
    bool profile = true;
    bool tunChosen = false;
};

// Writes the settings, the core settings and a profile into the harness's home before start.
void prepareHome(UiHarness &h, const HomeSetup &setup)
{
    Constants::setHomeDir(h.supportDir());
    QDir().mkpath(AppConfig::profilesFullPath());
    AppStoredConfig settings;
    settings.autoCheckUpdate = false;
    settings.tunIf = setup.tunChosen;
    if (setup.profile) {
        QFile file(AppConfig::profilesFullPath() + u"/home.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
        Profile profile;
        profile.file = u"home.json"_s;
        profile.name = u"home"_s;
        profile.time = currentLocalDateTime();
        settings.profiles = {profile};
        settings.selectedFile = profile.file;
    }
    AppSettingsStorage::save(settings.toJson());
    SingboxConfig core = SingboxConfig::defaults();
    core.systemProxy = false;
    CoreConfigStorage::save(core);
}

// A core that accepts every configuration and start and offers the three modes. Found running at
// start, it gets the chosen capture mode switched on.
void answerLikeARunningCore(FakeCore &core)
{
    core.answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
    core.answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", {"Rule", "Global", "Direct"}}}));
    core.answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
    core.answer(u"core.startWithContent"_s, FakeCore::Reply::result(nullptr));
    core.answer(u"core.setMode"_s, FakeCore::Reply::result(nullptr));
}

// Starts with a core that is not running yet, so the chosen capture mode stays off, then lets it
// report "running".
void startWithCaptureOff(UiHarness &h)
{
    answerLikeARunningCore(h.core());
    h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
    h.start();
    h.core().notify(u"event.stateUpdate"_s, Json {{"state", "running"}});
    EXPECT_TRUE(h.waitFor([&] { return h.lib().kernelStarted.peek(); }));
    h.settle();
}

Json trafficReport(qint64 up, qint64 down, qint64 memory, qint64 connections, qint64 startedAt)
{
    return Json {
        {"up", up}, {"down", down}, {"memory", memory}, {"connections", connections}, {"started_at", startedAt}};
}

bool shown(UiHarness &h, const QString &name)
{
    return h.find(name) != nullptr;
}

bool enabled(UiHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item && item->isEnabled();
}

QString dialogMessage(UiHarness &h)
{
    return shown(h, u"choiceDialog"_s) ? h.textOf(u"dialogMessage"_s) : QString();
}

std::size_t requestsOf(UiHarness &h, const QString &method)
{
    return h.core().requestsFor(method).size();
}

FakeServiceManager &serviceManager(UiHarness &h)
{
    return *dynamic_cast<FakeServiceManager *>(h.lib().serviceManager());
}

} // namespace

TEST(HomePageTest, NoStatisticsShowZerosThenReportsFillTheCards)
{
    UiHarness h;
    answerLikeARunningCore(h.core());
    prepareHome(h, {});
    h.start();

    EXPECT_EQ(h.textOf(u"speedUpload"_s), u"0.0 B/s"_s);
    EXPECT_EQ(h.textOf(u"speedDownload"_s), u"0.0 B/s"_s);
    EXPECT_EQ(h.textOf(u"trafficUpload"_s), u"0.0 B"_s);
    EXPECT_EQ(h.textOf(u"trafficDownload"_s), u"0.0 B"_s);
    EXPECT_EQ(h.textOf(u"memoryUsage"_s), u"0.0 B"_s);
    EXPECT_EQ(h.textOf(u"connectionCount"_s), u"0"_s);
    EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"00:00"_s);

    // Two reports a second apart: speeds are the difference, totals and the running time follow.
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch() - 65'000;
    h.core().notify(u"event.trafficUpdate"_s, trafficReport(1024, 2048, 3 * 1024 * 1024, 4, startedAt));
    h.core().notify(
        u"event.trafficUpdate"_s, trafficReport(1024 + 1536, 2048 + 10 * 1024 * 1024, 5 * 1024 * 1024, 7, startedAt));
    ASSERT_TRUE(h.waitFor([&] { return h.textOf(u"connectionCount"_s) == u"7"_s; }));
    EXPECT_EQ(h.textOf(u"speedUpload"_s), u"1.5 KB/s"_s);
    EXPECT_EQ(h.textOf(u"speedDownload"_s), u"10.0 MB/s"_s);
    EXPECT_EQ(h.textOf(u"trafficUpload"_s), u"2.5 KB"_s);
    EXPECT_EQ(h.textOf(u"trafficDownload"_s), u"10.0 MB"_s);
    EXPECT_EQ(h.textOf(u"memoryUsage"_s), u"5.0 MB"_s);
    EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"01:05"_s);
}

TEST(HomePageTest, ToggleWaitsForAProfileAndForTheCoreToHaveRun)
{
    // No profile: the label asks for one and a tap does nothing.
    {
        UiHarness h;
        answerLikeARunningCore(h.core());
        prepareHome(h, {.profile = false});
        h.start();
        EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Add a profile first"_s);
        EXPECT_FALSE(enabled(h, u"toggleFab"_s));
        EXPECT_DOUBLE_EQ(h.find(u"toggleFab"_s)->property("sizeFactor").toDouble(), 0.95);
        const std::size_t starts = requestsOf(h, u"core.startWithContent"_s);
        const bool systemProxy = CoreConfig::instance().coreConfig.peek().systemProxy.value_or(false);
        h.click(u"toggleFab"_s);
        h.settle(300ms);
        EXPECT_EQ(CoreConfig::instance().coreConfig.peek().systemProxy.value_or(false), systemProxy);
        EXPECT_EQ(requestsOf(h, u"core.startWithContent"_s), starts);
    }
    // A profile, but the core has not reported "running" yet: disabled until it does.
    {
        UiHarness h;
        answerLikeARunningCore(h.core());
        h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
        prepareHome(h, {});
        h.start();
        ASSERT_FALSE(h.lib().kernelStarted.peek());
        EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Enable"_s);
        EXPECT_FALSE(enabled(h, u"toggleFab"_s));
        h.core().notify(u"event.stateUpdate"_s, Json {{"state", "running"}});
        ASSERT_TRUE(h.waitFor([&] { return enabled(h, u"toggleFab"_s); }));
        EXPECT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->property("sizeFactor").toDouble() == 1.0; }));
    }
}

TEST(HomePageTest, ModeOptionsFollowTheCoreAndChooseTheMode)
{
    // A core that offers no modes: the card waits for it.
    {
        UiHarness h;
        h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
        h.start();
        ASSERT_TRUE(h.waitFor([&] { return h.lib().availableModes.peek().isEmpty(); }));
        EXPECT_EQ(h.textOf(u"modeWaiting"_s), u"Waiting for core..."_s);
        EXPECT_FALSE(shown(h, u"modeOption_rule"_s));
    }
    UiHarness h;
    answerLikeARunningCore(h.core());
    prepareHome(h, {});
    h.start();
    h.core().notify(u"event.modeUpdate"_s, Json {{"mode", "Rule"}});
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"modeOption_direct"_s) && shown(h, u"modeOption_ruleCheck"_s); }));
    EXPECT_FALSE(shown(h, u"modeWaiting"_s));
    EXPECT_EQ(h.textOf(u"modeOption_rule"_s), u"Rule"_s);
    EXPECT_EQ(h.textOf(u"modeOption_global"_s), u"Global"_s);
    EXPECT_FALSE(shown(h, u"modeOption_globalCheck"_s));

    // Choosing global asks the core, and the check mark moves with the mode; the options stay
    // the same items (the chosen one keeps its keyboard focus).
    QPointer<QQuickItem> global = h.find(u"modeOption_global"_s);
    global->forceActiveFocus();
    h.click(u"modeOption_global"_s);
    ASSERT_TRUE(h.waitFor([&] { return requestsOf(h, u"core.setMode"_s) == 1; }));
    EXPECT_EQ(h.core().requestsFor(u"core.setMode"_s).front().params(), Json({{"mode", "Global"}}));
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"modeOption_globalCheck"_s); }));
    EXPECT_FALSE(shown(h, u"modeOption_ruleCheck"_s));
    EXPECT_EQ(h.find(u"modeOption_global"_s), global.data());
    EXPECT_TRUE(global->hasActiveFocus());

    // While the core is not running the options stay visible but do not react.
    h.lib().state.set(u"stopping"_s);
    h.settle();
    for (const QString &name : {u"modeOption_rule"_s, u"modeOption_global"_s, u"modeOption_direct"_s}) {
        EXPECT_TRUE(shown(h, name));
        EXPECT_FALSE(enabled(h, name)) << name.toStdString();
    }
    h.click(u"modeOption_direct"_s);
    h.settle(200ms);
    EXPECT_EQ(requestsOf(h, u"core.setMode"_s), 1u);
}

TEST(HomePageTest, ToggleSwitchesTheChosenCaptureMode)
{
    struct Case {
        bool tunChosen;
        bool startOn;
    };
    for (const Case c : {Case {false, false}, Case {false, true}, Case {true, false}, Case {true, true}}) {
        SCOPED_TRACE(c.tunChosen ? "TUN" : "system proxy");
        SCOPED_TRACE(c.startOn ? "on" : "off");
        UiHarness h;
        prepareHome(h, {.tunChosen = c.tunChosen});
        if (c.startOn) {
            answerLikeARunningCore(h.core());
            h.start();
        } else {
            startWithCaptureOff(h);
        }
        ASSERT_EQ(h.find(u"toggleFab"_s)->property("on").toBool(), c.startOn);
        const std::size_t startsBefore = requestsOf(h, u"core.startWithContent"_s);
        h.click(u"toggleFab"_s);
        const auto switched = [&] {
            const SingboxConfig &config = CoreConfig::instance().coreConfig.peek();
            return c.tunChosen ? config.tunEnabled() != c.startOn : config.systemProxy.value_or(false) != c.startOn;
        };
        ASSERT_TRUE(h.waitFor(switched));
        // The other capture mode is never switched on by the tap.
        const SingboxConfig &config = CoreConfig::instance().coreConfig.peek();
        EXPECT_FALSE(c.tunChosen ? config.systemProxy.value_or(false) : config.tunEnabled());
        EXPECT_TRUE(h.waitFor([&] { return requestsOf(h, u"core.startWithContent"_s) > startsBefore; }));
        EXPECT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->property("on").toBool() != c.startOn; }));
        // "Switching..." until the core has taken the change.
        EXPECT_TRUE(h.waitFor([&] { return h.textOf(u"toggleLabel"_s) != u"Switching..."_s; }));
        EXPECT_EQ(h.textOf(u"toggleLabel"_s) == u"Enable"_s, c.startOn);
        EXPECT_FALSE(shown(h, u"choiceDialog"_s));
    }
}

// A switch the core refuses (or that cannot get the rights TUN needs) says so once, with what to do,
// and leaves the toggle, the tray's check mark and "config.json" showing what the core runs.
TEST(HomePageTest, ToggleFailuresAreShownOnceAndLeaveTheRealState)
{
    struct Case {
        const char *name;
        bool tunChosen;
        std::function<void(UiHarness &)> arrange;
        std::function<QString()> shownText;
    };
    const auto refuse = [](UiHarness &h, QString message) {
        h.core().answer(u"core.startWithContent"_s, [message](const Json &request) {
            const std::string content = request.value("params", Json::object()).value("content", std::string());
            if (content.find(R"("type":"tun")") == std::string::npos
                && content.find(R"("set_system_proxy":true)") == std::string::npos)
                return FakeCore::Reply::result(nullptr);
            return FakeCore::Reply::error(-32000, message);
        });
    };
    // The real service set-up stops the core before it asks for the rights.
    const auto setupStopsTheCore = [](UiHarness &h, std::function<bool()> outcome) {
        FakeServiceManager &manager = serviceManager(h);
        manager.onReady = [] { return false; };
        manager.onSetup = [&h, outcome] {
            h.core().closeConnections();
            return outcome();
        };
        h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("running")); // once restarted
    };
    const std::vector<Case> cases {
        {"the port of the system proxy is in use", false, [&](UiHarness &h) { refuse(h, u"listen 7890: in use"_s); },
            [] { return u"JsonRpcException: listen 7890: in use"_s; }},
        {"the core cannot run TUN", true, [&](UiHarness &h) { refuse(h, u"TUN needs the elevated service"_s); },
            [] { return t().core.tunStartFailed(u"JsonRpcException: TUN needs the elevated service"_s); }},
        {"the rights for the service are refused", true,
            [&](UiHarness &h) {
                setupStopsTheCore(h, [&h] {
                    // Meanwhile the toggle shows that it waits (a spinner in place of the plane)
                    // and takes no second tap.
                    EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Waiting for authorization..."_s);
                    EXPECT_TRUE(shown(h, u"toggleBusy"_s));
                    EXPECT_FALSE(shown(h, u"toggleIcon"_s));
                    EXPECT_FALSE(h.find(u"toggleFab"_s)->isEnabled());
                    return false;
                });
            },
            [] {
                return u"TunElevationException: "_s
                    + t().core.elevationFailedRun(u"sudo /opt/quorvane/quorvane-core service install --user someone"_s);
            }},
        {"the VPN permission is refused", true,
            [&](UiHarness &h) { setupStopsTheCore(h, []() -> bool { throw Exception(u"VPN_DENIED by the user"_s); }); },
            [] { return u"VPN permission denied. Please try again and grant VPN permission."_s; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness h;
        prepareHome(h, {.tunChosen = c.tunChosen});
        startWithCaptureOff(h);
        c.arrange(h);
        const std::size_t startsBefore = requestsOf(h, u"core.startWithContent"_s);
        h.click(u"toggleFab"_s);
        ASSERT_TRUE(h.waitFor([&] { return shown(h, u"choiceDialog"_s); }, 10s));
        EXPECT_EQ(dialogMessage(h), c.shownText());
        h.click(u"dialogAction_ok"_s);
        EXPECT_TRUE(h.waitFor([&] { return !shown(h, u"choiceDialog"_s); }));
        // Shown once: the profile error is cleared after it was shown, and nothing tries again.
        EXPECT_FALSE(appConfig().profileError.peek().has_value());
        h.settle(300ms);
        EXPECT_FALSE(shown(h, u"choiceDialog"_s));
        // The core runs what it ran before, and every view says so.
        EXPECT_TRUE(h.waitFor([&] { return h.lib().state.peek() == u"running"_s; }, 15s));
        EXPECT_FALSE(CoreConfig::instance().captureOn()); // what the tray's check mark reads
        EXPECT_FALSE(h.find(u"toggleFab"_s)->property("on").toBool());
        EXPECT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->isEnabled(); }, 15s));
        EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Enable"_s);
        const std::vector<FakeCore::Request> starts = h.core().requestsFor(u"core.startWithContent"_s);
        ASSERT_GT(starts.size(), startsBefore);
        EXPECT_EQ(starts.back().params().value("content", std::string()).find(R"("type":"tun")"), std::string::npos);
        const QByteArray stored = readWholeFile(CoreConfigStorage::filePath());
        EXPECT_FALSE(stored.contains("tun") || stored.contains("set_system_proxy")) << stored.toStdString();
    }
}

// TUN chosen while the core's service is not set up: the toggle waits for the authorization, the
// service is set up and the core restarted, and then the toggle, the tray's check mark, the
// preference and what the core runs all say TUN is on. Where the core itself is started with the
// rights (a portable copy, no systemd), the prompt comes with that start, and the toggle still says
// that it waits for it.
TEST(HomePageTest, TunAfterASuccessfulElevationIsOnEverywhere)
{
    for (const bool coreStartsElevated : {false, true}) {
        SCOPED_TRACE(coreStartsElevated ? "the core itself elevated" : "the service");
        UiHarness h;
        prepareHome(h, {.tunChosen = true});
        startWithCaptureOff(h);
        FakeServiceManager &manager = serviceManager(h);
        manager.manualCommandStartsCore = coreStartsElevated;
        bool installed = false;
        manager.onReady = [&installed] { return installed; };
        manager.onSetup = [&h, &installed] {
            EXPECT_EQ(h.textOf(u"toggleLabel"_s), u"Waiting for authorization..."_s);
            EXPECT_FALSE(h.find(u"toggleFab"_s)->isEnabled());
            h.core().closeConnections(); // the real set-up stops the core before it asks
            installed = true;
            return true;
        };
        QString labelAtStart;
        manager.onStart = [&h, &labelAtStart, listen = manager.onStart] {
            labelAtStart = h.textOf(u"toggleLabel"_s);
            return listen();
        };
        h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("running")); // once restarted
        h.click(u"toggleFab"_s);
        EXPECT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->property("on").toBool(); }, 15s));
        EXPECT_TRUE(h.waitFor([&] { return h.find(u"toggleFab"_s)->isEnabled(); }, 15s));
        EXPECT_EQ(labelAtStart, coreStartsElevated ? u"Waiting for authorization..."_s : u"Switching..."_s);
        EXPECT_NE(h.textOf(u"toggleLabel"_s), u"Enable"_s);
        EXPECT_EQ(manager.setups, 1);
        EXPECT_TRUE(CoreConfig::instance().captureOn()); // what the tray's check mark reads
        EXPECT_EQ(appConfig().tunIf.peek(), std::optional<bool>(true));
        const std::vector<FakeCore::Request> starts = h.core().requestsFor(u"core.startWithContent"_s);
        ASSERT_FALSE(starts.empty());
        EXPECT_NE(starts.back().params().value("content", std::string()).find(R"("type":"tun")"), std::string::npos);
        EXPECT_FALSE(shown(h, u"choiceDialog"_s));
    }
}

TEST(HomePageTest, ChoosingTheCaptureModeWhileOnLeavesTheRunningModeAlone)
{
    UiHarness h;
    answerLikeARunningCore(h.core());
    prepareHome(h, {});
    h.start();
    ASSERT_TRUE(h.find(u"proxyModeSystemProxy"_s)->property("selected").toBool());
    ASSERT_TRUE(h.find(u"toggleFab"_s)->property("on").toBool());
    const std::size_t starts = requestsOf(h, u"core.startWithContent"_s);

    h.click(u"proxyModeTun"_s);
    EXPECT_EQ(appConfig().tunIf.peek(), std::optional<bool>(true));
    EXPECT_TRUE(h.find(u"proxyModeTun"_s)->property("selected").toBool());
    EXPECT_FALSE(h.find(u"proxyModeSystemProxy"_s)->property("selected").toBool());
    // The system proxy stays on; the toggle now shows TUN, which is off.
    EXPECT_TRUE(CoreConfig::instance().coreConfig.peek().systemProxy.value_or(false));
    EXPECT_FALSE(CoreConfig::instance().coreConfig.peek().tunEnabled());
    EXPECT_FALSE(h.find(u"toggleFab"_s)->property("on").toBool());
    EXPECT_TRUE(h.waitFor([&] { return h.textOf(u"toggleLabel"_s) == u"Enable"_s; }));

    // Keyboard: Space on the focused option chooses it too.
    h.find(u"proxyModeSystemProxy"_s)->forceActiveFocus();
    h.key(Qt::Key_Space);
    EXPECT_EQ(appConfig().tunIf.peek(), std::optional<bool>(false));
    EXPECT_TRUE(h.find(u"toggleFab"_s)->property("on").toBool());
    EXPECT_TRUE(h.waitFor([&] { return h.textOf(u"toggleLabel"_s) == u"00:00"_s; }));
    h.settle(1200ms); // past the debounce of a reload
    EXPECT_EQ(requestsOf(h, u"core.startWithContent"_s), starts);
}

TEST(HomePageTest, GridColumnsFollowTheWidth)
{
    UiHarness h;
    h.start();
    QQuickItem *grid = h.find(u"cardGrid"_s);
    ASSERT_NE(grid, nullptr);
    const QStringList cards {
        u"speedCard"_s, u"trafficCard"_s, u"modeCard"_s, u"proxyModeCard"_s, u"connectionsCard"_s, u"memoryCard"_s};
    struct Case {
        int width;
        int columns;
    };
    for (const Case c : {Case {350, 1}, Case {351, 2}, Case {600, 2}, Case {601, 3}}) {
        SCOPED_TRACE(c.width);
        const int frame = h.window()->width() - qRound(grid->width());
        h.resize(QSize(c.width + frame, 900));
        ASSERT_EQ(qRound(grid->width()), c.width);
        std::set<int> lefts;
        for (const QString &name : cards) {
            QQuickItem *card = h.find(name);
            ASSERT_NE(card, nullptr) << name.toStdString();
            lefts.insert(qRound(card->x()));
        }
        EXPECT_EQ(static_cast<int>(lefts.size()), c.columns);
        const double columnWidth = (c.width - 12.0 * (c.columns - 1)) / c.columns;
        EXPECT_DOUBLE_EQ(h.find(u"speedCard"_s)->width(), columnWidth);
        EXPECT_EQ(h.find(u"modeCard"_s)->height(), 260);
        EXPECT_EQ(h.find(u"memoryCard"_s)->height(), 124);
        // Each card starts where the shortest column ended, 12 pixels below it.
        const auto top = [&](const QString &name) { return qRound(h.find(name)->y()); };
        if (c.columns == 1) {
            EXPECT_EQ(top(u"memoryCard"_s), 4 * (124 + 12) + 260 + 12);
        } else if (c.columns == 2) {
            EXPECT_EQ(top(u"modeCard"_s), 136);
            EXPECT_EQ(top(u"proxyModeCard"_s), 136);
            EXPECT_EQ(top(u"connectionsCard"_s), 272);
            EXPECT_EQ(top(u"memoryCard"_s), 408);
        } else {
            EXPECT_EQ(top(u"modeCard"_s), 0);
            EXPECT_EQ(top(u"proxyModeCard"_s), 136);
            EXPECT_EQ(top(u"connectionsCard"_s), 136);
            EXPECT_EQ(top(u"memoryCard"_s), 272);
        }
        // The value layouts: badges side by side from 200 pixels of card width, rows below.
        QQuickItem *up = h.find(u"speedUpload"_s);
        QQuickItem *down = h.find(u"speedDownload"_s);
        const QPointF upAt = up->mapToItem(grid, QPointF());
        const QPointF downAt = down->mapToItem(grid, QPointF());
        if (columnWidth >= 200)
            EXPECT_GT(downAt.x(), upAt.x() + up->width() - 1);
        else
            EXPECT_GT(downAt.y(), upAt.y());
    }
}

TEST(HomePageTest, InitErrorCardCopiesClosesAndComesBackAfterAFailedRestart)
{
    UiHarness h;
    h.start();
    EXPECT_FALSE(shown(h, u"initErrorCard"_s));
    appConfig().initError.set(u"Bad state: Failed to connect to service process"_s);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"initErrorCard"_s); }));
    EXPECT_EQ(h.textOf(u"initErrorText"_s), u"Bad state: Failed to connect to service process"_s);

    h.click(u"initErrorCopy"_s);
    EXPECT_EQ(h.clipboard().contents, u"Bad state: Failed to connect to service process"_s);
    h.click(u"initErrorClose"_s);
    EXPECT_FALSE(appConfig().initError.peek().has_value());
    EXPECT_FALSE(shown(h, u"initErrorCard"_s));

    // A restart from the header that fails brings the band back with the new text.
    h.core().stopListening();
    h.core().closeConnections();
    h.setCoreStartFails(true);
    h.click(u"kernelStateIcon"_s);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"dialogAction_confirm"_s); }));
    h.click(u"dialogAction_confirm"_s);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"initErrorCard"_s); }, 10s));
    EXPECT_TRUE(h.textOf(u"initErrorText"_s).startsWith(u"Core connection failed: "_s));
}

TEST(HomePageTest, ProfileErrorsAreShownOnceAndNotAfterThePageIsGone)
{
    UiHarness h;
    prepareHome(h, {.tunChosen = true});
    startWithCaptureOff(h);
    // Two errors in one turn, and a third while the first one's dialog is open: each is shown
    // once, in turn.
    appConfig().profileError.set(u"Exception: broken profile"_s);
    appConfig().profileError.set(u"Exception: mode refused"_s);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"choiceDialog"_s); }));
    EXPECT_FALSE(appConfig().profileError.peek().has_value());
    appConfig().profileError.set(u"Exception: broken profile"_s);
    const DialogHost &dialogs = DialogHost::instance();
    for (const QString &expected :
        {u"Exception: broken profile"_s, u"Exception: mode refused"_s, u"Exception: broken profile"_s}) {
        ASSERT_TRUE(h.waitFor([&] { return dialogs.openDialogs().size() == 1 && shown(h, u"choiceDialog"_s); }))
            << expected.toStdString();
        EXPECT_EQ(dialogMessage(h), expected);
        const int open = dialogs.openDialogs().constFirst();
        h.key(Qt::Key_Escape);
        ASSERT_TRUE(h.waitFor([&] { return !dialogs.openDialogs().contains(open); }));
    }
    h.settle(100ms);
    EXPECT_TRUE(dialogs.openDialogs().isEmpty());
    EXPECT_FALSE(appConfig().profileError.peek().has_value());

    // A TUN switch that fails after the page went away opens no dialog.
    FakeServiceManager &manager = serviceManager(h);
    manager.onReady = [] { return false; };
    manager.onSetup = [] { return false; };
    h.click(u"toggleFab"_s);
    // Gone during the pause between the two pulses, before the switch fails.
    h.find(u"page:/home"_s)->setProperty("active", false);
    h.settle(800ms);
    EXPECT_FALSE(shown(h, u"homePage"_s));
    EXPECT_EQ(manager.setups, 1); // the switch did fail meanwhile
    EXPECT_FALSE(shown(h, u"choiceDialog"_s));
}
