// The home page's scenes: no core yet, a running core with traffic (capture off, then on), the
// start-up error band, and the grid at one, two narrow and three columns.
#include "core/lib_core.h"
#include "domain/local_time.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "ui/screenshot_scenes.h"
#include "utils/constants.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using quorvane::Json;
using quorvane::test::FakeCore;
using quorvane::test::UiHarness;

// A core that runs a selected profile, offers the three modes in rule mode, and has carried some
// traffic for a little over an hour.
void runWithTraffic(UiHarness &h, bool captureOn)
{
    FakeCore &core = h.core();
    core.answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", {"Rule", "Global", "Direct"}}}));
    core.answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
    core.answer(u"core.startWithContent"_s, FakeCore::Reply::result(nullptr));

    QDir().mkpath(quorvane::AppConfig::profilesFullPath());
    QFile file(quorvane::AppConfig::profilesFullPath() + u"/airport.json"_s);
    file.open(QIODevice::WriteOnly);
    file.write(R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
    file.close();
    quorvane::Profile profile;
    profile.file = u"airport.json"_s;
    profile.name = u"Airport"_s;
    profile.time = quorvane::currentLocalDateTime();
    quorvane::appConfig().profiles.set({profile});
    quorvane::appConfig().selectedFile.set(profile.file);
    h.settle(200ms);

    core.notify(u"event.stateUpdate"_s, Json {{"state", "running"}});
    core.notify(u"event.modeUpdate"_s, Json {{"mode", "Rule"}});
    h.waitFor([] { return quorvane::LibCore::instance().availableModes.peek().size() == 3; });
    if (captureOn)
        quorvane::CoreConfig::instance().toggleSystemProxy(true);
    h.settle(200ms);

    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch() - (3600 + 23 * 60 + 9) * 1000;
    const auto report = [&](qint64 up, qint64 down) {
        core.notify(u"event.trafficUpdate"_s,
            Json {{"up", up}, {"down", down}, {"memory", 48'500'000}, {"connections", 23}, {"started_at", startedAt}});
    };
    report(180'000'000, 2'400'000'000);
    report(180'000'000 + 86'000, 2'400'000'000 + 3'300'000);
    h.waitFor([] { return quorvane::LibCore::instance().connectionCount.peek() == 23; });
}

void wideWindow(quorvane::test::UiOptions &options)
{
    options.windowSize = QSize(1000, 640);
}

// Two columns under 200 pixels each: the values stack as rows.
void twoNarrowColumns(quorvane::test::UiOptions &options)
{
    options.windowSize = QSize(500, 760);
}

void narrowWindow(quorvane::test::UiOptions &options)
{
    options.windowSize = QSize(400, 1080);
}

} // namespace

QUORVANE_SCREENSHOT_SCENE(u"home-no-core"_s, {}, {});
QUORVANE_SCREENSHOT_SCENE(u"home-running"_s, {}, [](UiHarness &h) { runWithTraffic(h, false); });
QUORVANE_SCREENSHOT_SCENE(u"home-proxy-on"_s, {}, [](UiHarness &h) { runWithTraffic(h, true); });
QUORVANE_SCREENSHOT_SCENE(u"home-init-error"_s, {},
    [](UiHarness &) { quorvane::appConfig().initError.set(u"Bad state: Failed to connect to service process"_s); });
QUORVANE_SCREENSHOT_SCENE(u"home-narrow"_s, narrowWindow, [](UiHarness &h) { runWithTraffic(h, true); });
QUORVANE_SCREENSHOT_SCENE(u"home-two-columns"_s, twoNarrowColumns, [](UiHarness &h) { runWithTraffic(h, false); });
QUORVANE_SCREENSHOT_SCENE(u"home-wide"_s, wideWindow, [](UiHarness &h) { runWithTraffic(h, true); });
