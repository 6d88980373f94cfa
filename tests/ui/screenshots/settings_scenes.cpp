// The settings and about pages: the lists, each kind of dialog, the busy and finished rows, and
// the start-up update dialog.
#include "presentation/router.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/startup_checks.h"
#include "services/update_checker.h"
#include "support/http_test_server.h"
#include "ui/screenshot_scenes.h"

#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using quorvane::test::HttpTestServer;
using quorvane::test::UiHarness;

void openSettings(UiHarness &h)
{
    quorvane::Router::instance().go(u"/settings"_s);
    h.settle();
}

void openAbout(UiHarness &h)
{
    quorvane::Router::instance().go(u"/settings/about"_s);
    h.settle(300ms); // the core's version arrives
}

// Moves the view by the part of the content that does not fit: 900 of content in a list 640 high
// gives 260, and content shorter than the list gives 0 instead of a negative offset. The page must
// be open already, since the list is looked up by name.
void scrollToEnd(UiHarness &h, const QString &list)
{
    QQuickItem *item = h.find(list);
    item->setProperty("contentY", std::max<qreal>(0, item->property("contentHeight").toReal() - item->height()));
    h.settle();
}

// Scrolls the settings list so the row stands near its top.
void scrollTo(UiHarness &h, const QString &row)
{
    QQuickItem *list = h.find(u"settingsList"_s);
    auto *content = list->property("contentItem").value<QQuickItem *>();
    // The row's position is taken within the content item, so it does not depend on how far the
    // list is scrolled now. A row at 600 gives 576, which leaves 24 above it.
    list->setProperty("contentY", h.find(row)->mapToItem(content, QPointF(0, 0)).y() - 24);
    h.settle();
}

void tap(UiHarness &h, const QString &name)
{
    h.click(name);
    h.settle(300ms); // the dialog's opening transition
}

// A release feed on loopback that always offers 99.4.0, for the scenes with a newer release.
void offerRelease()
{
    // Created on the first call and shared by later ones. It is never deleted, so the address
    // given to the feed stays valid until the program ends.
    static HttpTestServer *server = [] {
        auto *s = new HttpTestServer;
        // The path contains the owner and repository set below, so they must be changed together.
        s->route("/repos/quorvane/quorvane/releases/latest", HttpTestServer::Response::ok(R"({"tag_name":"v99.4.0"})"));
        return s;
    }();
    quorvane::setReleaseFeed({.apiBase = server->url(u""_s),
        .owner = u"quorvane"_s,
        .repository = u"quorvane"_s,
        .downloadPage = QUrl(u"http://127.0.0.1:9/releases"_s)});
}

} // namespace

QUORVANE_SCREENSHOT_SCENE(u"settings"_s, {}, [](UiHarness &h) { openSettings(h); });
QUORVANE_SCREENSHOT_SCENE(u"settings-end"_s, {}, [](UiHarness &h) {
    // Both values are set before the page opens, so its rows are pictured with them filled in.
    quorvane::appConfig().subUA.set(u"clash-verge/v2.5.8"_s);
    quorvane::appConfig().ruleSetProxy.set(u"http://127.0.0.1:7890"_s);
    openSettings(h);
    scrollToEnd(h, u"settingsList"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"settings-system-proxy"_s, {}, [](UiHarness &h) {
    auto &config = quorvane::CoreConfig::instance().coreConfig;
    // Copies the current configuration with three switches turned on and keeps its other fields,
    // then sets the result in one step.
    config.set(config.peek().copyWith({.allowLan = true, .externalController = true, .systemProxy = true}));
    openSettings(h);
    h.settle(400ms);
});
QUORVANE_SCREENSHOT_SCENE(u"settings-port-dialog"_s, {}, [](UiHarness &h) {
    openSettings(h);
    tap(h, u"settingsPort"_s);
    // The key is sent to the window and not to a named field, so the dialog must be open by now;
    // tap has waited for that.
    QTest::keyClick(h.window(), '0');
    h.click(u"settingsDialogOk"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"settings-theme-dialog"_s, {}, [](UiHarness &h) {
    openSettings(h);
    // Scrolling comes first, so the theme row is in the window when it is tapped.
    scrollToEnd(h, u"settingsList"_s);
    tap(h, u"settingsTheme"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"settings-ua-dialog"_s, {}, [](UiHarness &h) {
    openSettings(h);
    scrollTo(h, u"settingsAutoStart"_s);
    tap(h, u"settingsSubUa"_s);
    h.click(u"settingsUaChip_3"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"about"_s, {}, [](UiHarness &h) {
    // Registered before the page opens, so the version request is answered within the wait in
    // openAbout.
    h.core().answer(u"core.getVersion"_s, quorvane::test::FakeCore::Reply::result("1.12.4"));
    openAbout(h);
});
QUORVANE_SCREENSHOT_SCENE(u"about-update-dialog"_s, {}, [](UiHarness &h) {
    offerRelease();
    openAbout(h);
    h.click(u"aboutVersion"_s);
    // The release arrives over HTTP, so this waits for the dialog itself to appear, and only then
    // for its transition.
    h.waitFor([&] { return h.find(u"dialogTitle"_s) != nullptr; });
    h.settle(300ms);
});
QUORVANE_SCREENSHOT_SCENE(u"about-remove-elevation"_s, {}, [](UiHarness &h) {
    openAbout(h);
    scrollToEnd(h, u"aboutList"_s);
    tap(h, u"aboutRemoveElevation"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"startup-update-dialog"_s, {}, [](UiHarness &h) {
    // Opens the dialog directly with a version, so this scene needs no release feed.
    quorvane::_showUpdateDialog(u"99.4.0"_s);
    h.settle(300ms);
});
