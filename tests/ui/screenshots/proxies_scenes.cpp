// The proxies page: empty, several groups with delays of every colour, tests running, and the
// sort and group dialogs.
#include "presentation/proxies_view_model.h"
#include "presentation/router.h"
#include "ui/screenshot_scenes.h"

using namespace Qt::StringLiterals;

namespace {

using quorvane::Json;
using quorvane::test::FakeCore;
using quorvane::test::UiHarness;
using quorvane::test::UiOptions;

// Builds one entry for a group's item list. Without a delay the key is left out altogether, so
// DIRECT carries only tag and type, while Singapore 04 carries a delay of 0.
Json member(const std::string &tag, const std::string &type, std::optional<int> delay)
{
    Json item {{"tag", tag}, {"type", type}};
    // Tests whether a value is present, not whether it is nonzero, so a delay of 0 is still
    // written.
    if (delay)
        item["delay"] = *delay;
    return item;
}

// The selected tag of each group is also one of its items, and a node listed in two groups keeps
// the same delay in both (86 and 512). The testing scene finds its button by the tag of the Tokyo
// node, so a rename here must be made there too.
Json sceneGroups()
{
    return Json::array({
        {{"tag", "Proxy"}, {"type", "selector"}, {"selectable", true}, {"selected", "香港 01 IEPL"},
            {"items",
                Json::array({member("Auto", "urltest", std::nullopt), member("香港 01 IEPL", "shadowsocks", 86),
                    member("日本 02 Tokyo", "vmess", 512), member("US West Los Angeles 03", "trojan", 1240),
                    member("Singapore 04", "shadowsocks", 0), member("台湾 05 Hinet", "vless", std::nullopt),
                    member("Germany Frankfurt 06", "hysteria2", 233), member("DIRECT", "direct", std::nullopt)})}},
        {{"tag", "Auto"}, {"type", "urltest"}, {"selectable", false}, {"selected", "香港 01 IEPL"},
            {"items", Json::array({member("香港 01 IEPL", "shadowsocks", 86), member("日本 02 Tokyo", "vmess", 512)})}},
        {{"tag", "Streaming"}, {"type", "selector"}, {"selectable", true}, {"selected", "Proxy"},
            {"items",
                Json::array({member("Proxy", "selector", std::nullopt), member("DIRECT", "direct", std::nullopt)})}},
        {{"tag", "Telegram"}, {"type", "selector"}, {"selectable", true}, {"selected", "Proxy"},
            {"items", Json::array({member("Proxy", "selector", std::nullopt)})}},
    });
}

void runningCore(UiOptions &options)
{
    options.coreState = u"running"_s;
}

void showGroups(UiHarness &h)
{
    // Set explicitly, so the order in the picture does not depend on a value left from before.
    quorvane::proxySortType().set(quorvane::SortType::defaults);
    // The answer is registered before the event and the page change, so a query that either sets
    // off gets these groups.
    h.core().answer(u"core.queryProxies"_s, FakeCore::Reply::result(sceneGroups()));
    h.core().notify(u"event.urlTest"_s, Json::object());
    quorvane::Router::instance().go(u"/proxies"_s);
    // The scenes built on this click items of the page by name, so it returns only after the tab
    // bar exists.
    h.waitFor([&] { return h.find(u"proxiesTabBar"_s) != nullptr; });
    h.settle();
}

} // namespace

QUORVANE_SCREENSHOT_SCENE(u"proxies-empty"_s, {}, [](UiHarness &h) {
    quorvane::Router::instance().go(u"/proxies"_s);
    h.settle();
});
QUORVANE_SCREENSHOT_SCENE(u"proxies-groups"_s, runningCore, showGroups);
QUORVANE_SCREENSHOT_SCENE(u"proxies-testing"_s, runningCore, [](UiHarness &h) {
    showGroups(h);
    // Replaced after the groups are shown but before the clicks, so the tests started below get no
    // result and stay running in the picture.
    h.core().answer(u"core.testDelay"_s, FakeCore::Reply::none());
    h.core().answer(u"core.testGroupDelay"_s, FakeCore::Reply::none());
    h.click(h.find(u"delayButton_日本 02 Tokyo"_s));
    h.click(u"proxiesSpeedTestButton"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"proxies-sort-dialog"_s, runningCore, [](UiHarness &h) {
    showGroups(h);
    h.click(u"proxiesSortButton"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"proxies-group-dialog"_s, runningCore, [](UiHarness &h) {
    showGroups(h);
    h.click(u"proxiesTab_2"_s);
    h.click(u"proxiesExpandButton"_s);
});
