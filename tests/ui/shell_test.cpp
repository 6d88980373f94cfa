// The window's shell with real input: splash then home, the rail's branches and their stacks, the
// not-found page, live theme and language, the core state icon and its dialogs, and the shared
// error dialog and floating button.
#include "core/lib_core.h"
#include "i18n/locale_settings.h"
#include "presentation/app_window.h"
#include "presentation/core_status_view_model.h"
#include "presentation/dialog_host.h"
#include "presentation/router.h"
#include "presentation/theme.h"
#include "presentation/window_geometry.h"
#include "services/app_config.h"
#include "services/window_manager.h"
#include "support/event_loop.h"
#include "ui/fake_window_manager.h"
#include "ui/ui_harness.h"

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QScreen>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A page in a branch out of sight counts as not shown, although it lives on and comes back as the
// same item.
bool shown(UiHarness &h, const QString &name)
{
    return h.find(name) != nullptr;
}

QString location()
{
    return Router::instance().location();
}

// Runs a coroutine to its end in the background; `done` is set when it has finished.
template <typename T> QCoro::Task<> runInBackground(QCoro::Task<T> task, std::optional<T> *result)
{
    // The task starts running in the call itself and goes on from the event loop, so `result` has
    // to outlive it: it is written only at the end. An empty optional means still running, which
    // lets a test tell "not finished" from an answer of false.
    result->emplace(co_await std::move(task));
}

} // namespace

TEST(ShellTest, SplashUntilStartUpEndsThenHomeWithNoDialogContextBefore)
{
    UiHarness h;
    // A slow first answer keeps start-up running for a while.
    h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("initialized").after(300ms));
    std::optional<bool> errorShown;
    // Start-up is left running here so that the test can look at the window in the middle of it.
    h.startInBackground();
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"splashPage"_s); }));
    EXPECT_FALSE(shown(h, u"desktopShell"_s));
    // While the splash page is up there is no place for a dialog. A request made now has to end
    // with false instead of waiting for the shell, or its caller would hang through start-up.
    EXPECT_FALSE(DialogHost::instance().hasContext());
    runInBackground(DialogHost::instance().showErrorDialog(u"too early"_s), &errorShown);
    ASSERT_TRUE(h.waitFor([&] { return errorShown.has_value(); }));
    // The wait above proved that the call ended; this checks its answer, false for a dialog that
    // was not shown.
    EXPECT_FALSE(*errorShown);

    ASSERT_TRUE(h.waitFor([&] { return h.startedUp(); }, 10s));
    h.settle();
    EXPECT_FALSE(shown(h, u"splashPage"_s));
    EXPECT_TRUE(shown(h, u"homePage"_s));
    EXPECT_EQ(location(), u"/home"_s);
    EXPECT_TRUE(DialogHost::instance().hasContext());
    EXPECT_TRUE(h.window()->isVisible());
    EXPECT_EQ(h.window()->title(), u"Quorvane"_s);
    EXPECT_TRUE(h.window()->flags() & Qt::FramelessWindowHint);
}

// Each rail entry has its own stack of pages. Choosing another branch swaps the whole stack and
// keeps the old one, while choosing the branch already shown empties its stack down to the root
// page.
TEST(ShellTest, RailBranchesKeepTheirStacksAndTheCurrentOneGoesBackToItsRoot)
{
    UiHarness h;
    h.start();
    h.click(u"rail:/settings"_s);
    EXPECT_EQ(location(), u"/settings"_s);
    EXPECT_TRUE(shown(h, u"settingsPage"_s));
    Router::instance().push(u"/settings/about"_s);
    h.settle();
    EXPECT_TRUE(shown(h, u"aboutPage"_s));
    // The pointer is kept so that the return to this branch can be checked for the same item, not
    // just for a new page of the same kind.
    QQuickItem *about = h.find(u"aboutPage"_s);

    // Another branch and back: the about page is there as it was left.
    h.click(u"rail:/proxies"_s);
    EXPECT_EQ(location(), u"/proxies"_s);
    EXPECT_TRUE(shown(h, u"proxiesPage"_s));
    EXPECT_FALSE(shown(h, u"aboutPage"_s));
    h.click(u"rail:/settings"_s);
    EXPECT_EQ(location(), u"/settings/about"_s);
    EXPECT_EQ(h.find(u"aboutPage"_s), about);

    // Settings again while it is shown: back to its root.
    h.click(u"rail:/settings"_s);
    EXPECT_EQ(location(), u"/settings"_s);
    EXPECT_TRUE(shown(h, u"settingsPage"_s));
    EXPECT_FALSE(shown(h, u"aboutPage"_s));

    // Enter on a focused rail entry chooses it too.
    h.find(u"rail:/profiles"_s)->forceActiveFocus();
    h.key(Qt::Key_Return);
    EXPECT_EQ(location(), u"/profiles"_s);
}

TEST(ShellTest, UnknownRouteShowsTheNotFoundPageWhoseButtonLeadsHome)
{
    UiHarness h;
    h.start();
    Router::instance().go(u"/nowhere"_s);
    h.settle();
    // This text is Chinese in the English window too, so it is compared as it stands. The path
    // that was asked for is part of it.
    EXPECT_EQ(h.textOf(u"notFoundText"_s), u"页面未找到: /nowhere"_s);
    // The page takes the place of the whole shell, rail included, which leaves its own button as
    // the way back.
    EXPECT_FALSE(shown(h, u"desktopShell"_s));
    h.click(u"notFoundHome"_s);
    EXPECT_EQ(location(), u"/home"_s);
    EXPECT_TRUE(shown(h, u"homePage"_s));
    EXPECT_FALSE(shown(h, u"notFoundPage"_s));
}

// Without a tray icon (none in this process) nothing could bring a hidden window back: the close
// button and the platform's close request minimise it instead, and the program keeps running.
// (With the tray, they hide it: see the tray menu tests.)
TEST(ShellTest, ThemeAndLanguageSwitchLive)
{
    UiHarness h;
    h.start();
    h.click(u"rail:/settings"_s);
    // The labels are read anew at each call, so the same helper serves before and after the
    // switch. A changed result without a new window shows that the existing texts were updated.
    auto railLabels = [&] {
        QStringList labels;
        for (QQuickItem *label : h.findAll(u"railLabel"_s))
            labels.append(label->property("text").toString());
        return labels;
    };
    EXPECT_EQ(railLabels(), (QStringList {u"Home"_s, u"Proxies"_s, u"Profiles"_s, u"Settings"_s}));
    EXPECT_EQ(h.textOf(u"appBarTitle"_s), u"Settings"_s);

    LocaleSettings::instance().setLocale(AppLocale::zh);
    h.settle();
    EXPECT_EQ(railLabels(), (QStringList {u"首页"_s, u"代理"_s, u"订阅"_s, u"设置"_s}));
    EXPECT_EQ(h.textOf(u"appBarTitle"_s), u"设置"_s);
    // Qt's own texts (standard dialogs, text menus) follow the language too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
    LocaleSettings::instance().setLocale(AppLocale::en);
    // Nothing is settled in between: Qt's translations have been exchanged by the time setLocale()
    // returns.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);

    const QColor lightSurface = Theme::lightScheme()[Theme::surfaceRole];
    const QColor darkSurface = Theme::darkScheme()[Theme::surfaceRole];
    auto shellColour = [&] { return h.find(u"desktopShell"_s)->property("color").value<QColor>(); };
    appConfig().themeMode.set(ThemeMode::dark);
    h.settle();
    EXPECT_TRUE(Theme::instance().dark());
    EXPECT_EQ(shellColour(), darkSurface);
    // The property says which colour the shell should have; the pixel, 5 in from the bottom right
    // corner, says what was really painted.
    EXPECT_EQ(h.grab().pixelColor(h.window()->width() - 5, h.window()->height() - 5), darkSurface);
    appConfig().themeMode.set(ThemeMode::light);
    h.settle();
    EXPECT_EQ(shellColour(), lightSurface);
    // No setting: the system's mode.
    Theme::instance().setSystemDark(true);
    // The stored mode was light and the system is already dark, so the change to the dark surface
    // comes from clearing the setting.
    appConfig().themeMode.set(std::nullopt);
    h.settle();
    EXPECT_EQ(shellColour(), darkSurface);
    // With no mode stored, a change of the system reaches the shell directly, here even without a
    // settle.
    Theme::instance().setSystemDark(false);
    EXPECT_EQ(shellColour(), lightSurface);
}

// The indicator follows the core's state alone, while the tooltip and the dialog also depend on
// initError. That is why "running" is in the table twice: with an error it keeps its green dot but
// offers to reconnect instead of to restart.
TEST(ShellTest, CoreStateIconFollowsTheStateAndOffersReconnectOrRestart)
{
    UiHarness h;
    h.start();
    LibCore &lib = h.lib();
    struct Case {
        QString state;
        bool initError;
        QString visibleIndicator;
        QString tooltip;
        QString dialogTitle;
        QString confirm;
    };
    // "starting" and "created" share the busy indicator, yet only "created" counts as
    // disconnected. Restart is offered for running, initialized and starting without an error.
    const Case cases[] = {
        {u"running"_s, false, u"stateDot"_s, u"Core Status"_s, u"Restart Core"_s, u"Restart"_s},
        {u"initialized"_s, false, u"stateDot"_s, u"Core Status"_s, u"Restart Core"_s, u"Restart"_s},
        {u"starting"_s, false, u"stateBusy"_s, u"Core Status"_s, u"Restart Core"_s, u"Restart"_s},
        {u"created"_s, false, u"stateBusy"_s, u"Core disconnected, tap to reconnect"_s, u"Reconnect Core"_s,
            u"Reconnect"_s},
        {u"destroyed"_s, false, u"stateError"_s, u"Core disconnected, tap to reconnect"_s, u"Reconnect Core"_s,
            u"Reconnect"_s},
        {u"running"_s, true, u"stateDot"_s, u"Core disconnected, tap to reconnect"_s, u"Reconnect Core"_s,
            u"Reconnect"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        // State and error are both set in every round, so a case does not inherit anything from
        // the one before it.
        lib.state.set(c.state);
        appConfig().initError.set(c.initError ? std::optional<QString>(u"boom"_s) : std::nullopt);
        h.settle();
        QQuickItem *icon = h.find(u"kernelStateIcon"_s);
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(shown(h, c.visibleIndicator));
        EXPECT_EQ(icon->property("tooltipText").toString(), c.tooltip);
        if (c.visibleIndicator == u"stateDot"_s) {
            const QColor dot = h.find(u"stateDot"_s)->property("color").value<QColor>();
            // Only "running" has the green dot; "initialized" shows the same dot in grey.
            EXPECT_EQ(dot, c.state == u"running"_s ? QColor(u"#4CAF50"_s) : QColor(u"#BDBDBD"_s));
        }
        h.click(icon);
        ASSERT_TRUE(h.waitFor([&] { return shown(h, u"choiceDialog"_s); }));
        EXPECT_EQ(h.textOf(u"dialogTitle"_s), c.dialogTitle);
        EXPECT_EQ(h.textOf(u"dialogAction_confirm"_s), c.confirm);
        // Cancel only closes the dialog.
        h.click(u"dialogAction_cancel"_s);
        // The next round clicks the icon again, so the dialog has to be gone and not just closing.
        ASSERT_TRUE(h.waitFor([&] { return !shown(h, u"choiceDialog"_s); }));
        // Cancel neither clears an existing error nor causes a new one.
        EXPECT_EQ(appConfig().initError.peek().has_value(), c.initError);
    }
}

TEST(ShellTest, ConfirmedRestartThatFailsSetsTheConnectionError)
{
    UiHarness h;
    h.start();
    // The state is set by hand so that the icon offers Reconnect; the core behind it is taken away
    // in the next steps.
    h.lib().state.set(u"destroyed"_s);
    // The core cannot be started again and its pipe stays away.
    h.core().stopListening();
    // To stop listening refuses new connections only. The one that is already open has to be cut
    // as well, or the core would still answer over it.
    h.core().closeConnections();
    h.setCoreStartFails(true);
    h.click(u"kernelStateIcon"_s);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"dialogAction_confirm"_s); }));
    EXPECT_EQ(h.textOf(u"dialogAction_confirm"_s), u"Reconnect"_s);
    h.click(u"dialogAction_confirm"_s);
    // The dialog's button gives no result of its own; the failure becomes visible through
    // initError, once the attempt has given up.
    ASSERT_TRUE(h.waitFor([&] { return appConfig().initError.peek().has_value(); }, 10s));
    // Only the beginning is compared, as the rest carries the reason.
    EXPECT_TRUE(appConfig().initError.peek()->startsWith(u"Core connection failed: "_s));
}

TEST(ShellTest, ErrorDialogCopyPutsTheWholeMessageOnTheClipboard)
{
    UiHarness h;
    h.start();
    // The line break is deliberate: the clipboard has to receive the message with it, not a single
    // joined line.
    const QString message = u"Failed to switch proxy: a long\nmessage with two lines"_s;
    std::optional<bool> result;
    runInBackground(DialogHost::instance().showErrorDialog(message), &result);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"dialogMessage"_s); }));
    EXPECT_EQ(h.textOf(u"dialogMessage"_s), message);
    // A part of the text marked by the user does not change what Copy copies.
    QQuickItem *text = h.find(u"dialogMessage"_s);
    // Characters 0 to 6 mark the word "Failed". A Copy that went by the selection would put just
    // this word on the clipboard.
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, 0), Q_ARG(int, 6));
    h.click(u"dialogAction_copy"_s);
    ASSERT_TRUE(h.waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(h.clipboard().contents, message);
    EXPECT_FALSE(shown(h, u"choiceDialog"_s));

    // Esc dismisses without copying.
    h.clipboard().contents.clear();
    // A result left over from the first dialog would end the next wait at once, before Esc had
    // been handled.
    result.reset();
    runInBackground(DialogHost::instance().showErrorDialog(message), &result);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"choiceDialog"_s); }));
    h.key(Qt::Key_Escape);
    ASSERT_TRUE(h.waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(h.clipboard().contents.isEmpty());
}

// A button told to hide has to stop taking clicks at once, not when the fade ends; otherwise a
// late click would still trigger it. Shown again, it works as before.
TEST(ShellTest, HiddenAnimatedFabIgnoresTapsWhileFadingOut)
{
    UiHarness h;
    h.start();
    QQmlComponent component(AppWindow::engine());
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Quorvane.Widgets
        AnimatedFab {
            id: fab
            property int taps: 0
            x: 200; y: 200; width: 80; height: 40
            Button { objectName: "fabChild"; width: 80; height: 40; onClicked: fab.taps++ }
        })",
        QUrl(u"qrc:/test/Fab.qml"_s));
    // The pointer keeps the ownership, since setParentItem() makes the window's content only the
    // visual parent. Declared after the harness, the object is destroyed before the window.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto *fab = qobject_cast<QQuickItem *>(object.get());
    fab->setParentItem(h.window()->contentItem());
    // Lies above everything the shell shows, so the clicks reach the button and not the page below
    // it.
    fab->setZ(10000);
    h.settle();
    QQuickItem *child = h.find(u"fabChild"_s);
    ASSERT_NE(child, nullptr);
    h.click(child);
    EXPECT_EQ(fab->property("taps").toInt(), 1);
    fab->setProperty("shown", false);
    // 40 ms into the 200 ms fade the button is still mostly there, and still takes nothing.
    h.settle(40ms);
    // The click is sent to a fixed point: the button is 80 by 40 at (200, 200), which puts its
    // centre at (240, 220).
    QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier, QPoint(240, 220));
    h.settle(20ms);
    // Still 1, from the click before the fade: the one in the middle of it was not counted.
    EXPECT_EQ(fab->property("taps").toInt(), 1);
    fab->setProperty("shown", true);
    // Longer than the 200 ms fade, so the button is fully back before the next click.
    h.settle(300ms);
    h.click(child);
    EXPECT_EQ(fab->property("taps").toInt(), 2);
}

TEST(ShellTest, IconSwitcherGrowsTheIncomingIconAndOnlyFadesTheOutgoingOne)
{
    UiHarness h;
    h.start();
    QQmlComponent component(AppWindow::engine());
    // A slow switch, so the middle of the transition can be seen on a busy machine.
    component.setData(R"(
        import QtQuick
        import Quorvane.Widgets
        AnimatedIconSwitcher { iconOn: "flight_land"; iconOff: "flight_takeoff"; duration: 4000 })",
        QUrl(u"qrc:/test/Switcher.qml"_s));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto *switcher = qobject_cast<QQuickItem *>(object.get());
    switcher->setParentItem(h.window()->contentItem());
    // Searched below the switcher only, so an icon of the page with the same name cannot be picked
    // up.
    QQuickItem *onIcon = descendantNamed(switcher, u"onIcon"_s);
    QQuickItem *offIcon = descendantNamed(switcher, u"offIcon"_s);
    EXPECT_EQ(offIcon->opacity(), 1.0);
    EXPECT_EQ(onIcon->opacity(), 0.0);

    // Switching on and then off gives each icon both roles. The second pass starts from the state
    // the first one left, so it also proves that the icon which faded out is ready to grow again.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        QQuickItem *incoming = on ? onIcon : offIcon;
        QQuickItem *outgoing = on ? offIcon : onIcon;
        switcher->setProperty("on", on);
        // Below 0.9 the transition has visibly begun; the check for more than 0 that follows makes
        // sure it is not over yet. The states in between can be tested only inside this span.
        ASSERT_TRUE(h.waitFor([&] { return outgoing->opacity() < 0.9; }));
        EXPECT_GT(outgoing->opacity(), 0.0);
        // The outgoing icon keeps its full size throughout and changes in opacity alone.
        EXPECT_EQ(outgoing->scale(), 1.0);
        EXPECT_NE(incoming->scale(), 1.0); // growing from half size, or overshooting
        // The fade and the growth need not end together, so both end values are waited for before
        // the final opacity is checked.
        ASSERT_TRUE(h.waitFor([&] { return outgoing->opacity() == 0.0 && incoming->scale() == 1.0; }, 10s));
        EXPECT_EQ(incoming->opacity(), 1.0);
    }
}

namespace {

// The rail's edges, where no entry lies, show only the rail's colour: anything else there is a
// mark a press left on the window.
bool railEdgesClean(UiHarness &h)
{
    // All points are taken from one picture, so a change while they are being compared cannot mix
    // two states of the window.
    const QImage image = h.grab();
    const QColor expected = Theme::instance().surfaceContainerLow();
    // Starts at 2 and goes down in steps of 50. A window 600 high gives 12 heights from 2 to 552,
    // each checked at both edges of the rail, so 24 points in all.
    for (int y = 2; y < image.height(); y += 50) {
        for (const int x : {2, 85}) {
            const QColor found = image.pixelColor(x, y);
            // Each channel may differ by 2 for rounding while painting: against an expected 100, a
            // value of 102 passes and 103 fails.
            if (std::abs(found.red() - expected.red()) > 2 || std::abs(found.green() - expected.green()) > 2
                || std::abs(found.blue() - expected.blue()) > 2)
                return false;
        }
    }
    return true;
}

// Clicks a row of the settings list after scrolling it into view.
void clickSettingsRow(UiHarness &h, const QString &name)
{
    QQuickItem *row = h.find(name);
    QQuickItem *list = h.find(u"settingsList"_s);
    ASSERT_TRUE(row && list);
    auto *content = list->property("contentItem").value<QQuickItem *>();
    const qreal maxY = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
    // Leaves 40 pixels above the row, within the range the list can scroll. Content shorter than
    // the list makes the upper bound 0 and the list stays at its top.
    list->setProperty("contentY", std::clamp<qreal>(row->mapToItem(content, QPointF(0, 0)).y() - 40, 0, maxY));
    h.settle();
    h.click(row);
}

} // namespace

// Each step presses something and then looks at the rail's edges. The steps share one window and
// run in order, so each starts from the page and the theme the one before left.
TEST(ShellTest, PressesLeaveNoMarkOnTheWindow)
{
    UiHarness h;
    h.start();
    // Checked before the first press, so a failure further down can be put down to the step that
    // was just run.
    ASSERT_TRUE(railEdgesClean(h));
    struct Step {
        const char *what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"open About",
            [&] {
                h.click(u"rail:/settings"_s);
                clickSettingsRow(h, u"settingsAbout"_s);
            }},
        {"choose a theme",
            [&] {
                // The about page from the step before still lies on the settings. Choosing the
                // branch that is already shown goes back to its root, where the theme row is.
                h.click(u"rail:/settings"_s);
                clickSettingsRow(h, u"settingsTheme"_s);
                ASSERT_TRUE(h.waitFor([&] { return h.find(u"settingsChoice_dark"_s) != nullptr; }));
                // From here on the window is dark. The edges are compared with the theme's current
                // colour, so the same check holds, and the part after the loop relies on this
                // choice.
                h.click(u"settingsChoice_dark"_s);
                ASSERT_TRUE(h.waitFor([&] { return h.find(u"settingsChoiceDialog"_s) == nullptr; }));
            }},
        {"close a settings dialog",
            [&] {
                // No rail click is needed, since the step before ended on the settings page
                // itself.
                clickSettingsRow(h, u"settingsPort"_s);
                ASSERT_TRUE(h.waitFor([&] { return h.find(u"settingsDialogCancel"_s) != nullptr; }));
                h.click(u"settingsDialogCancel"_s);
            }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        // The effect of a press may take a while to fade, so only a mark that is still there after
        // three seconds fails the step.
        EXPECT_TRUE(h.waitFor([&] { return railEdgesClean(h); }, 3s));
    }

    // In the dark theme a dialog's backdrop dims the page as in the light one.
    ASSERT_TRUE(Theme::instance().dark());
    // The brightness of the rail's edge without a dialog is the value to compare with. The
    // backdrop covers the rail as well, so this point has to become darker.
    const int railLightness = h.grab().pixelColor(2, 300).lightness();
    std::optional<bool> closed;
    runInBackground(DialogHost::instance().showErrorDialog(u"Exception: broken"_s), &closed);
    // The drop has to be more than 4, beyond small differences in painting: from 30, a value of 25
    // passes and 26 does not.
    EXPECT_TRUE(h.waitFor([&] { return h.grab().pixelColor(2, 300).lightness() < railLightness - 4; }, 3s));
    h.key(Qt::Key_Escape);
    // The background task writes to `closed`, so it has to finish before that variable goes out of
    // scope.
    EXPECT_TRUE(h.waitFor([&] { return closed.has_value(); }));
}

// Checks that each rail icon asks for the right symbol font and that the font is really used. With
// a fallback font the icon's name would appear as plain letters.
TEST(ShellTest, RailIconsAreTheOutlinedAndRoundedSymbols)
{
    UiHarness h;
    h.start();
    struct Case {
        QString path;
        QString icon;
        QString family;
    };
    const QString outlined = u"Material Symbols Outlined"_s;
    for (const Case &c : {Case {u"/home"_s, u"home"_s, outlined}, Case {u"/proxies"_s, u"cloud"_s, outlined},
             Case {u"/profiles"_s, u"code"_s, u"Material Symbols Rounded"_s},
             Case {u"/settings"_s, u"settings"_s, outlined}}) {
        SCOPED_TRACE(c.path.toStdString());
        QQuickItem *entry = h.find(u"rail:"_s + c.path);
        ASSERT_TRUE(entry);
        QQuickItem *icon = nullptr;
        // A std::function, because the search calls itself for every child, which a plain lambda
        // cannot do by its own name.
        const std::function<void(QQuickItem *)> search = [&](QQuickItem *item) {
            // The symbol is recognised by its name property together with a font. The name alone
            // could also belong to another item inside the entry.
            if (item->property("name").toString() == c.icon && item->property("font").isValid())
                icon = item;
            for (QQuickItem *child : item->childItems())
                search(child);
        };
        search(entry);
        ASSERT_TRUE(icon);
        const QFont font = icon->property("font").value<QFont>();
        EXPECT_EQ(font.family(), c.family);
        // The font draws the name as one symbol of its own, not as letters of a fallback font.
        QTextLayout layout(c.icon, font);
        // The layout has no glyph runs until a line has been created in it.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1);
        // In a symbol font the whole name is a ligature: the eight letters of "settings" become
        // one glyph, where a text font would give eight.
        EXPECT_EQ(runs.constFirst().glyphIndexes().size(), 1);
        // The family checked above is only what was asked for. The raw font is the one that was
        // used for drawing, so a font that failed to load shows up here.
        EXPECT_EQ(runs.constFirst().rawFont().familyName(), c.family);
    }
}

// A failed start ends before the stored settings are read. Reconnecting therefore has to do the
// rest of start-up as well, or the program would go on with defaults and could save them over the
// user's file.
TEST(ShellTest, ReconnectAfterAFailedStartLoadsTheStoredSettingsFirst)
{
    UiHarness h;
    QDir().mkpath(h.supportDir());
    QFile settings(h.supportDir() + u"/settings.json"_s);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // Written before the start, with one value that differs from the default, so that it is clear
    // later whether the file has been read.
    settings.write(R"({"sub-ua": "mine", "profiles": []})");
    settings.close();
    h.core().stopListening();
    h.setCoreStartFails(true);
    h.start();
    ASSERT_TRUE(appConfig().initError.peek().has_value());
    EXPECT_TRUE(CoreStatusViewModel::instance().disconnected());
    // Still the default: the file is there but was not loaded, which is the situation the
    // reconnect has to deal with.
    EXPECT_EQ(appConfig().subUA.peek(), QString());

    // The core is there now: the icon's reconnect finishes the start-up.
    h.setCoreStartFails(false);
    h.click(u"kernelStateIcon"_s);
    ASSERT_TRUE(h.waitFor([&] { return shown(h, u"dialogAction_confirm"_s); }));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"Reconnect Core"_s);
    h.click(u"dialogAction_confirm"_s);
    // The wait is for the stored value and not for the connection, since a reconnect that skipped
    // the settings would clear the error too. If time runs out, the failure message carries the
    // current connection error.
    ASSERT_TRUE(h.waitFor([&] { return appConfig().subUA.peek() == u"mine"_s; }, 10s))
        << appConfig().initError.peek().value_or(u"no error"_s).toStdString();
    EXPECT_EQ(appConfig().initError.peek(), std::nullopt);
}
