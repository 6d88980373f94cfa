// The frame's own scenes: the splash page, each route's frame and the not-found page.
#include "presentation/router.h"
#include "services/app_config.h"
#include "ui/screenshot_scenes.h"

using namespace Qt::StringLiterals;

namespace {

using quorvane::test::UiHarness;

// The router changes its route at once, but the page needs a pass of the event loop to be built.
// Without the settle a later step or the picture could still meet the previous page.
void goTo(UiHarness &harness, const QString &path)
{
    quorvane::Router::instance().go(path);
    harness.settle();
}

} // namespace

// A scene's set-up runs after start-up, so the splash page is already gone; clearing appReady
// brings it back.
QUORVANE_SCREENSHOT_SCENE(u"splash"_s, {}, [](UiHarness &) { quorvane::appConfig().appReady.set(false); });
QUORVANE_SCREENSHOT_SCENE(u"not-found"_s, {}, [](UiHarness &h) { goTo(h, u"/no/such/page"_s); });
QUORVANE_SCREENSHOT_SCENE(u"route-home"_s, {}, [](UiHarness &h) { goTo(h, u"/home"_s); });
QUORVANE_SCREENSHOT_SCENE(u"route-proxies"_s, {}, [](UiHarness &h) { goTo(h, u"/proxies"_s); });
QUORVANE_SCREENSHOT_SCENE(u"route-profiles"_s, {}, [](UiHarness &h) { goTo(h, u"/profiles"_s); });
QUORVANE_SCREENSHOT_SCENE(u"route-settings"_s, {}, [](UiHarness &h) { goTo(h, u"/settings"_s); });
QUORVANE_SCREENSHOT_SCENE(u"route-about"_s, {}, [](UiHarness &h) { goTo(h, u"/settings/about"_s); });
// The core state has to be in the options before the harness is built, while the click needs the
// started window.
QUORVANE_SCREENSHOT_SCENE(
    u"core-restart-dialog"_s, [](quorvane::test::UiOptions &options) { options.coreState = u"running"_s; },
    [](UiHarness &h) { h.click(u"kernelStateIcon"_s); });
