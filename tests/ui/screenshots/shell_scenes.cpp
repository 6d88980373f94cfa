// The frame's own scenes: the splash page, each route's frame and the not-found page.
#include "presentation/router.h"
#include "services/app_config.h"
#include "ui/screenshot_scenes.h"

using namespace Qt::StringLiterals;

namespace {

using quorvane::test::UiHarness;

void goTo(UiHarness &harness, const QString &path)
{
    quorvane::Router::instance().go(path);
    harness.settle();
}

} // namespace

QUORVANE_SCREENSHOT_SCENE(u"splash"_s, {}, [](UiHarness &) { quorvane::appConfig().appReady.set(false); });
QUORVANE_SCREENSHOT_SCENE(u"not-found"_s, {}, [](UiHarness &h) { goTo(h, u"/no/such/page"_s); });
