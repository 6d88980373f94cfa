// The app's tray client on an engine host: the menu's channel encoding, ids that stay within 16
// bits and still match after the counter wrapped, clicks resolved against the menus the plug-in may
// show (the stale-menu case needs a queued host: see the window test), listeners, and calls failing instead of hanging
// once the host is gone.
#include "engine/engine_host.h"
#include "services/channel_call.h"
#include "services/desktop_tray.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <set>

using namespace quorvane;
using namespace quorvane::engine;
using namespace Qt::StringLiterals;

namespace {

// Writes every callback down as text, so that one vector comparison checks which events arrived
// and in what order. A clicked item without a key is recorded as "-".
struct RecordingListener : DesktopTrayListener {
    std::vector<std::string> events;
    void onTrayIconMouseDown() override { events.push_back("down"); }
    void onTrayIconMouseUp() override { events.push_back("up"); }
    void onTrayIconRightMouseDown() override { events.push_back("rightDown"); }
    void onTrayIconRightMouseUp() override { events.push_back("rightUp"); }
    void onTrayMenuItemClick(const TrayMenuItem &item) override
    {
        events.push_back("click " + item.key.value_or(u"-"_s).toStdString());
    }
};

// A plug-in end that answers every call with true and records it.
struct FakePlugin {
    // The handler captures `this`, so the object must stay where it was constructed for as long as
    // calls can arrive. Calls are recorded before they are answered, and setIcon is the one method
    // that gets an error.
    explicit FakePlugin(EngineHost &host)
        : channel(host.registrarForPlugin("DesktopTrayPlugin").messenger(), "desktop_tray")
    {
        channel.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            calls.push_back(call);
            if (call.method == "setIcon")
                result->error("ICON_LOAD_FAILED", "Failed to load tray icon from: x");
            else
                result->success(true);
        });
    }
    // Relies on the host answering inside invokeMethod: the callback writes to a local variable,
    // which is gone once send returns. An empty result means that no reply came in time.
    std::optional<MethodReply> send(const std::string &method, const EncodableValue &arguments = {})
    {
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, arguments, [&](const MethodReply &r) { reply = r; });
        return reply;
    }
    MethodChannel channel;
    std::vector<MethodCall> calls;
};

// The key doubles as the label, and every item takes a new id, so two menus with the same keys
// still have different ids.
TrayMenu menuOf(std::initializer_list<const char *> keys)
{
    TrayMenu menu;
    for (const char *key : keys)
        menu.items.append(TrayMenuItem(TrayMenuItemType::normal, QString::fromUtf8(key), QString::fromUtf8(key)));
    return menu;
}

} // namespace

TEST(TrayMenu, ItemsEncodeAsThePlugInReadsThem)
{
    TrayMenu menu;
    menu.items.append(TrayMenuItem(TrayMenuItemType::normal, u"Show Window"_s, u"show"_s));
    menu.items.append(TrayMenuItem::separator());
    menu.items.append(TrayMenuItem(TrayMenuItemType::checkbox, u"系统代理"_s, u"proxy"_s, true));
    // Ids come from a counter shared by all items in the process, so the expected values are given
    // relative to the first one.
    const std::int32_t first = menu.items[0].id;
    const EncodableValue expected = EncodableMap {{"items",
        EncodableList {
            EncodableMap {{"id", first}, {"type", "normal"}, {"label", "Show Window"}, {"disabled", false}},
            EncodableMap {{"id", first + 1}, {"type", "separator"}, {"label", ""}, {"disabled", false}},
            EncodableMap {
                {"id", first + 2}, {"type", "checkbox"}, {"label", "系统代理"}, {"disabled", false}, {"checked", true}},
        }}};
    // Only the checkbox carries "checked"; the separator still has a label, an empty one.
    EXPECT_EQ(menu.toJson(), expected);
}

TEST(TrayMenu, IdsStayWithin16BitsAndUniqueAcrossTheWrap)
{
    std::set<int> window;
    int previous = TrayMenuItem(TrayMenuItemType::normal).id;
    // 70000 items are more than the 65535 possible ids, so the counter is sure to wrap at least
    // once.
    for (int i = 0; i < 70000; ++i) {
        const int id = TrayMenuItem(TrayMenuItemType::normal).id;
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 0xFFFF);
        // After 65535 comes 1; 0 is not handed out.
        ASSERT_TRUE(id == previous + 1 || (previous == 0xFFFF && id == 1)) << previous << " then " << id;
        previous = id;
    }
}

TEST(DesktopTray, ClicksResolveAgainstTheMenusThePlugInMayShowAndEveryEventIsAnswered)
{
    EngineHost host; // delivers at once
    FakePlugin plugin(host);
    DesktopTray tray(host.appMessenger());
    RecordingListener first, second;
    tray.addListener(&first);
    tray.addListener(&second);

    // More than 65,536 items were made before this menu: its newest item still matches.
    for (int i = 0; i < 0x10001; ++i)
        (void)TrayMenuItem(TrayMenuItemType::normal);
    const TrayMenu shown = menuOf({"show", "proxy", "exit"});
    test::await(tray.setContextMenu(shown));
    ASSERT_EQ(plugin.calls.size(), 1u);
    // The menu reaches the plug-in under the "menu" argument in the same encoding that toJson
    // gives.
    EXPECT_EQ(*plugin.calls[0].arguments.find("menu"), shown.toJson());

    const auto click = [&](int id) { return plugin.send("onTrayMenuItemClick", EncodableMap {{"id", id}}); };
    EXPECT_EQ(click(shown.items[2].id)->result, EncodableValue()); // answered with null
    // The id lies above 0xFFFF, so no item can have it; the call still gets a success reply.
    EXPECT_EQ(click(0x7FFF0000)->kind, MethodReply::Kind::success); // no such item: ignored
    plugin.send("onTrayIconMouseDown");
    plugin.send("onTrayIconMouseUp");
    plugin.send("onTrayIconRightMouseDown");
    plugin.send("onTrayIconRightMouseUp");
    plugin.send("somethingElse");
    // Neither the unknown id nor the unknown method leaves an entry, and both listeners see the
    // same events in the same order.
    const std::vector<std::string> expected {"click exit", "down", "up", "rightDown", "rightUp"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);

    // A newer menu replaces it: clicks on the old one are ignored once the plug-in confirmed it.
    first.events.clear();
    const TrayMenu newer = menuOf({"rule", "global"});
    test::await(tray.setContextMenu(newer));
    EXPECT_EQ(tray.currentMenu()->items[0].id, newer.items[0].id);
    // The first click carries an id from the replaced menu, so only the second one reaches the
    // listener.
    click(shown.items[0].id);
    click(newer.items[1].id);
    EXPECT_EQ(first.events, std::vector<std::string> {"click global"});
}

TEST(DesktopTray, CallsFailWithTheirCodeAndNeverHangWhenTheHostIsGone)
{
    // Host and plug-in are held by pointer so that they can be destroyed while the tray is still
    // alive.
    auto host = std::make_unique<EngineHost>();
    auto plugin = std::make_unique<FakePlugin>(*host);
    DesktopTray tray(host->appMessenger());
    tray.setExecutableDirectory(u"/opt/quorvane"_s);
    EXPECT_EQ(tray.iconPath(), u"/opt/quorvane/data/assets/icon.ico"_s);
    try {
        test::await(tray.setIcon());
        // Reached only if await did not throw; without it, a call that wrongly succeeded would
        // pass unnoticed.
        ADD_FAILURE() << "setIcon succeeded";
    } catch (const ChannelCallException &e) {
        EXPECT_EQ(e.code(), "ICON_LOAD_FAILED");
        EXPECT_EQ(e.text(), u"ChannelCallException: ICON_LOAD_FAILED: Failed to load tray icon from: x"_s);
    }
    // The icon path is sent as the absolute path built from the executable directory, even though
    // the plug-in then refuses it.
    EXPECT_EQ(*plugin->calls[0].arguments.find("iconPath"), EncodableValue("/opt/quorvane/data/assets/icon.ico"));

    // The plug-in goes before the host because its channel was made from the host's messenger.
    plugin.reset();
    host.reset();
    try {
        // The call must still complete, with an error, or await would have nothing to end its
        // wait.
        test::await(tray.popUpContextMenu());
        ADD_FAILURE() << "a call after the host went succeeded";
    } catch (const ChannelCallException &e) {
        EXPECT_EQ(e.code(), "CHANNEL_CLOSED");
    }
}
