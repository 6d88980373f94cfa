// The tray menu against the real Qt tray plug-in through the "desktop_tray" channel: what the menu
// holds before and after start-up, with each proxy preference and language; what clicks on the
// icon and on the menu's items do; and the Exit sequence.
#include "core/lib_core.h"
#include "engine/qt/qt_engine_host.h"
#include "i18n/locale_settings.h"
#include "presentation/app_window.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/desktop_tray.h"
#include "services/tray_availability.h"
#include "services/tray_menu.h"
#include "services/window_manager.h"
#include "support/event_loop.h"
#include "tray_plugin/qt/qt_tray_plugin.h"
#include "ui/ui_harness.h"
#include "utils/log_file.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The engine host and the plug-in live as long as the test program, like in the runner; the
// plug-in object is made here so the test can look at its menu and drive its icon.
struct TrayWorld {
    engine::QtEngineHost host;
    engine::MethodChannel pluginChannel {host.registrarForPlugin("DesktopTrayPlugin").messenger(), "desktop_tray"};
    tray::QtTrayPlugin plugin {pluginChannel};
    TempHome files;
};

TrayWorld *g_world = nullptr;

class TrayEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_world = new TrayWorld; }
    void TearDown() override
    {
        shutdownTray();
        AppWindow::setEngineHost(nullptr);
        delete g_world; // the tray client keeps its channel beyond this: it must stay harmless
        g_world = nullptr;
    }
};
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new TrayEnvironment);

// Each row of the native menu: "-" for a separator, "[x] " / "[ ] " before a checkbox's label.
QStringList menuRows()
{
    QStringList rows;
    for (QAction *action : g_world->plugin.menu().actions()) {
        if (action->isSeparator())
            rows << u"-"_s;
        else if (action->isCheckable())
            rows << (action->isChecked() ? u"[x] "_s : u"[ ] "_s) + action->text();
        else
            rows << action->text();
    }
    return rows;
}

QAction *menuAction(const QString &label)
{
    for (QAction *action : g_world->plugin.menu().actions()) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString data = g_world->files.filePath(u"program/data/assets"_s);
        QDir().mkpath(data);
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        ASSERT_TRUE(icon.save(data + u"/icon.ico"_s, "ICO"));
        AppWindow::setEngineHost(&g_world->host);
        DesktopTray::instance(g_world->host.appMessenger())
            .setExecutableDirectory(g_world->files.filePath(u"program"_s));
    }
    void TearDown() override
    {
        shutdownTray();
        harness.reset();
        setTrayAvailabilitySource({});
    }

    QString iconPath() const { return g_world->files.filePath(u"program/data/assets/icon.ico"_s); }
    QString logText() const
    {
        await(LogFileWriter::global()->flush());
        QFile log(LogFileWriter::global()->path());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    bool minimised() const { return harness->window()->windowStates().testFlag(Qt::WindowMinimized); }

    UiHarness &start(UiOptions options = {})
    {
        harness.emplace(std::move(options));
        harness->start();
        return *harness;
    }
    ::testing::AssertionResult waitForRows(const QStringList &rows)
    {
        if (harness->waitFor([&] { return menuRows() == rows; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "menu: " << menuRows().join(u" | ").toStdString();
    }

    std::optional<UiHarness> harness;
};

} // namespace

TEST_F(TrayMenuTest, MenuFollowsReadinessModesAndLanguage)
{
    harness.emplace();
    UiHarness &h = *harness;
    h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("initialized").after(300ms));
    h.startInBackground();
    // Before start-up has ended: only Show Window and Exit.
    EXPECT_TRUE(waitForRows({u"Show Window"_s, u"-"_s, u"Exit"_s}));
    EXPECT_TRUE(g_world->plugin.iconShown());
    ASSERT_TRUE(h.waitFor([&] { return h.startedUp(); }, 10s));

    // Ready: the switch and the modes; without modes, no mode separator either.
    EXPECT_TRUE(waitForRows({u"Show Window"_s, u"-"_s, u"[ ] System Proxy"_s, u"-"_s, u"[x] Rule"_s, u"[ ] Global"_s,
        u"[ ] Direct"_s, u"-"_s, u"Exit"_s}));
    h.lib().availableModes.set({});
    EXPECT_TRUE(waitForRows({u"Show Window"_s, u"-"_s, u"[ ] System Proxy"_s, u"-"_s, u"Exit"_s}));

    h.lib().availableModes.set({u"rule"_s, u"global"_s, u"direct"_s});
    h.lib().mode.set(u"global"_s);
    EXPECT_TRUE(waitForRows({u"Show Window"_s, u"-"_s, u"[ ] System Proxy"_s, u"-"_s, u"[ ] Rule"_s, u"[x] Global"_s,
        u"[ ] Direct"_s, u"-"_s, u"Exit"_s}));

    // The switch's label and check mark follow the preferred capture mode.
    struct Case {
        bool tunIf;
        bool tunOn;
        bool systemProxyOn;
        QString row;
    };
    const Case cases[] = {
        {true, true, false, u"[x] TUN Mode"_s},
        {true, false, true, u"[ ] TUN Mode"_s},
        {false, true, false, u"[ ] System Proxy"_s},
        {false, false, true, u"[x] System Proxy"_s},
    };
    for (const Case &c : cases) {
        appConfig().tunIf.set(c.tunIf);
        SingboxConfig config = CoreConfig::instance().coreConfig.peek();
        config.tun = TunConfig {.enable = c.tunOn};
        config.systemProxy = c.systemProxyOn;
        CoreConfig::instance().coreConfig.set(config);
        EXPECT_TRUE(h.waitFor([&] { return menuRows().value(2) == c.row; })) << c.row.toStdString();
    }

    // A language switch rebuilds with the other language's texts.
    LocaleSettings::instance().setLocaleRaw(u"zh");
    appConfig().appLocale.set(u"zh"_s);
    EXPECT_TRUE(h.waitFor([&] {
        const QStringList rows = menuRows();
        return rows.value(0) == u"显示窗口"_s && rows.value(2) == u"[x] 系统代理"_s && rows.value(4) == u"[ ] 规则"_s
            && rows.value(rows.size() - 1) == u"退出"_s;
    })) << menuRows().join(u'|').toStdString();
    LocaleSettings::instance().setLocaleRaw(u"en");
    appConfig().appLocale.set(u"en"_s);
}

TEST_F(TrayMenuTest, PressesOnTheIconShowTheWindowOrPopTheMenuUpAndReleasesDoNothing)
{
    UiHarness &h = start();
    windowManager()->hide();
    ASSERT_FALSE(h.window()->isVisible());

    // Releases alone, as the plug-in reports them, change nothing.
    g_world->pluginChannel.invokeMethod("onTrayIconMouseUp");
    g_world->pluginChannel.invokeMethod("onTrayIconRightMouseUp");
    h.settle(100ms);
    EXPECT_FALSE(h.window()->isVisible());
    EXPECT_FALSE(g_world->plugin.menu().isVisible());

    g_world->plugin.handleActivation(QSystemTrayIcon::Trigger); // left press and release
    EXPECT_TRUE(h.waitFor([&] { return h.window()->isVisible(); }));

    g_world->plugin.handleActivation(QSystemTrayIcon::Context); // right press and release
    EXPECT_TRUE(h.waitFor([&] { return g_world->plugin.menu().isVisible(); }));
    g_world->plugin.menu().hide();
}

TEST_F(TrayMenuTest, TheProxySwitchTogglesAndAFailureShowsTheErrorAndTheRealState)
{
    UiHarness &h = start();
    ASSERT_TRUE(h.waitFor([&] { return menuRows().value(2) == u"[ ] System Proxy"_s; }));
    menuAction(u"System Proxy"_s)->trigger();
    EXPECT_TRUE(h.waitFor([&] { return CoreConfig::instance().captureOn(); }));
    EXPECT_TRUE(h.waitFor([&] { return menuRows().value(2) == u"[x] System Proxy"_s; }));

    // TUN needs the elevated service, and setting it up fails here.
    ASSERT_NE(h.serviceManager(), nullptr);
    h.serviceManager()->onReady = [] { return false; };
    h.serviceManager()->onSetup = [] { return false; };
    appConfig().tunIf.set(true);
    ASSERT_TRUE(h.waitFor([&] { return menuRows().value(2) == u"[ ] TUN Mode"_s; }));
    menuAction(u"TUN Mode"_s)->trigger();
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"dialogMessage"_s) != nullptr; }));
    EXPECT_TRUE(h.textOf(u"dialogMessage"_s).startsWith(u"TunElevationException: "_s))
        << h.textOf(u"dialogMessage"_s).toStdString();
    h.settle(100ms);
    EXPECT_EQ(menuRows().value(2), u"[ ] TUN Mode"_s);
    h.click(u"dialogAction_ok"_s);
}

TEST_F(TrayMenuTest, AClickOnAModeChangesItEvenWhenItIsCurrent)
{
    UiOptions options;
    options.coreState = u"running"_s;
    harness.emplace(options);
    UiHarness &h = *harness;
    h.core().answer(u"core.setMode"_s, FakeCore::Reply::result(nullptr));
    // The core offers the modes itself: a reconnect after a heartbeat missed on a busy machine
    // fetches them again.
    h.core().answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", {"Rule", "Global", "Direct"}}}));
    h.start();
    h.lib().availableModes.set({u"rule"_s, u"global"_s, u"direct"_s});
    h.lib().mode.set(u"rule"_s);
    ASSERT_TRUE(h.waitFor([&] { return menuRows().contains(u"[x] Rule"_s); }));
    h.core().clearRequests();

    menuAction(u"Rule"_s)->trigger();
    ASSERT_TRUE(h.waitFor([&] { return !h.core().requestsFor(u"core.setMode"_s).empty(); }));
    EXPECT_EQ(h.core().requestsFor(u"core.setMode"_s)[0].params().dump(), R"({"mode":"Rule"})");
    menuAction(u"Direct"_s)->trigger();
    EXPECT_TRUE(h.waitFor([&] { return h.core().requestsFor(u"core.setMode"_s).size() == 2; }));
    EXPECT_TRUE(h.waitFor([&] { return h.lib().mode.peek() == u"direct"_s; }));

    // A click on the menu the plug-in still shows while a rebuild is on its way is not lost.
    h.core().clearRequests();
    h.lib().mode.set(u"rule"_s);
    menuAction(u"Global"_s)->trigger();
    ASSERT_TRUE(h.waitFor([&] { return !h.core().requestsFor(u"core.setMode"_s).empty(); }));
    EXPECT_EQ(h.core().requestsFor(u"core.setMode"_s)[0].params().dump(), R"({"mode":"Global"})");
}

TEST_F(TrayMenuTest, ExitSavesStopsTheCoreClosesTheLogAndDestroysTheWindow)
{
    UiHarness &h = start();
    ASSERT_NE(LogFileWriter::global(), nullptr);
    appConfig().subUA.set(u"saved-by-exit"_s); // the autosave waits a second; Exit must not
    QPointer<QQuickWindow> window = h.window();
    bool destroyed = false;
    QObject::connect(window, &QObject::destroyed, [&] { destroyed = true; });

    menuAction(u"Exit"_s)->trigger();
    ASSERT_TRUE(h.waitFor([&] { return destroyed; }));
    EXPECT_FALSE(h.core().requestsFor(u"core.stop"_s).empty());
    QFile settings(h.supportDir() + u"/settings.json"_s);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("saved-by-exit"));
    EXPECT_EQ(LogFileWriter::global(), nullptr);

    // The offscreen platform has no tray: the log said so, once.
    QFile log(h.supportDir() + u"/quorvane.log"_s);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("[tray] no system tray is available"), 1);

    // The event loop ends after Exit: from then on the menu no longer follows the app's state
    // (its effects would otherwise outlive the objects they read at the process's end).
    const QStringList rowsAtExit = menuRows();
    ASSERT_TRUE(rowsAtExit.contains(u"[x] Rule"_s));
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    h.lib().availableModes.set({});
    EXPECT_FALSE(h.waitFor([&] { return menuRows() != rowsAtExit; }, 300ms));
}

// Where the desktop has no tray, × minimises the window and says so once; once a tray comes up,
// the icon is set again and × hides the window, which the tray brings back.
TEST_F(TrayMenuTest, WithoutATrayCloseMinimisesUntilATrayAppears)
{
    setTrayAvailabilitySource([] { return false; });
    UiHarness &h = start();
    for (int close = 0; close < 2; ++close) {
        h.click(u"closeButton"_s);
        ASSERT_TRUE(h.waitFor([&] { return minimised(); }));
        EXPECT_TRUE(h.window()->isVisible());
        h.window()->showNormal();
        h.settle();
    }
    EXPECT_TRUE(h.waitFor([&] { return h.find(u"snackBar"_s) != nullptr; }));
    EXPECT_EQ(h.textOf(u"snackBar"_s), u"No system tray: the window was minimised instead of hidden"_s);
    const QString log = logText();
    EXPECT_EQ(log.count(u"[tray] no system tray is available"_s), 1) << log.toStdString();
    EXPECT_EQ(log.count(u"minimised instead of hidden"_s), 1) << log.toStdString();

    const qint64 shownBefore = g_world->plugin.trayIcon().icon().cacheKey();
    setTrayAvailabilitySource([] { return true; });
    EXPECT_TRUE(h.waitFor([&] { return logText().contains(u"[tray] a system tray appeared"_s); }));
    // The icon was sent again.
    EXPECT_TRUE(h.waitFor([&] { return g_world->plugin.trayIcon().icon().cacheKey() != shownBefore; }));
    EXPECT_TRUE(g_world->plugin.iconShown());
    h.click(u"closeButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return !h.window()->isVisible(); }));
    EXPECT_FALSE(minimised());
    g_world->plugin.handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(h.waitFor([&] { return h.window()->isVisible(); }));
}

// An icon that cannot be set at start: the failure reaches the log once the log writer exists,
// a start at login shows the window after all, the menu and the icon's listener are there, and
// the icon is set when a tray comes up.
TEST_F(TrayMenuTest, AnIconFailingAtStartIsLoggedShowsTheWindowAndIsRetriedWhenATrayAppears)
{
    ASSERT_TRUE(QFile::rename(iconPath(), iconPath() + u".away"_s));
    setTrayAvailabilitySource([] { return false; });
    harness.emplace();
    UiHarness &h = *harness;
    h.start({u"--autostart"_s});
    EXPECT_TRUE(h.window()->isVisible());
    EXPECT_FALSE(trayReachable());
    const QString log = logText();
    EXPECT_EQ(log.count(u"[tray] initTray failed: "_s), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Failed to load tray icon from: "_s + iconPath())) << log.toStdString();
    EXPECT_TRUE(waitForRows({u"Show Window"_s, u"-"_s, u"[ ] System Proxy"_s, u"-"_s, u"[x] Rule"_s, u"[ ] Global"_s,
        u"[ ] Direct"_s, u"-"_s, u"Exit"_s}));

    ASSERT_TRUE(QFile::rename(iconPath() + u".away"_s, iconPath()));
    setTrayAvailabilitySource([] { return true; });
    EXPECT_TRUE(h.waitFor([&] { return trayReachable(); }));
    windowManager()->hide();
    g_world->plugin.handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(h.waitFor([&] { return h.window()->isVisible(); }));
}
