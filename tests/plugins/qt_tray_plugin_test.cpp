// The Qt tray back-end behind the "desktop_tray" protocol, offscreen: replies, events, the menu
// built from a description, and icon loading. The tray itself may be unavailable offscreen, so
// activations are driven through the plug-in's activation handler.
#include "engine/method_channel.h"
#include "engine/qt/qt_engine_host.h"
#include "support/event_loop.h"
#include "tray_plugin/desktop_tray_plugin_c_api.h"
#include "tray_plugin/qt/qt_tray_plugin.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::engine;
using namespace Qt::StringLiterals;

namespace {

// Fills in the four keys shared by the menu entries; tests add "checked" or "submenu" to the
// returned map where needed.
EncodableMap item(int id, const char *type, const char *label, bool disabled = false)
{
    return EncodableMap {{"id", id}, {"type", type}, {"label", label}, {"disabled", disabled}};
}

EncodableValue menuArguments(EncodableList items)
{
    return EncodableMap {{"menu", EncodableMap {{"items", std::move(items)}}}};
}

// Stricter than a plain success: a reply without a value, as result->success() sends, does not
// count.
bool isTrue(const MethodReply &reply)
{
    return reply.kind == MethodReply::Kind::success && reply.result == EncodableValue(true);
}

class QtTrayPluginTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so app and dir are usable here although they are
    // declared further down. It records each event with its arguments and writes the two icon
    // files.
    QtTrayPluginTest()
    {
        app.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            events.push_back({call.method, call.arguments});
            result->success();
        });
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        png = dir.filePath(u"tray.png"_s).toStdString();
        // The upper-case extension checks that icon loading copes with either case.
        ico = dir.filePath(u"tray.ICO"_s).toStdString();
        image.save(QString::fromStdString(png), "PNG");
        image.save(QString::fromStdString(ico), "ICO");
    }

    // The link delivers at once: the reply is there when the call returns.
    MethodReply call(const std::string &method, const EncodableValue &arguments = {})
    {
        std::optional<MethodReply> reply;
        app.invokeMethod(method, arguments, [&](const MethodReply &r) { reply = r; });
        EXPECT_TRUE(reply) << method;
        // A missing reply turns into an error with its own code, so the caller's expectations fail
        // instead of an empty optional being read.
        return reply.value_or(MethodReply::error("TEST", "no reply"));
    }

    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto &e : events)
            names.push_back(e.first);
        return names;
    }

    // Declaration order matters: the link supplies both channel ends, and the plug-in is built on
    // its channel, so each must exist before the next. Destruction runs the other way round.
    MessengerLink link;
    MethodChannel app {link.appEnd(), "desktop_tray"};
    MethodChannel pluginChannel {link.pluginEnd(), "desktop_tray"};
    tray::QtTrayPlugin plugin {pluginChannel};
    std::vector<std::pair<std::string, EncodableValue>> events;
    QTemporaryDir dir;
    std::string png, ico;
};

} // namespace

TEST_F(QtTrayPluginTest, IconsLoadOrFailWithTheProtocolError)
{
    EXPECT_FALSE(plugin.iconShown());
    for (const auto &path : {png, ico}) {
        EXPECT_TRUE(isTrue(call("setIcon", EncodableMap {{"iconPath", path}}))) << path;
        EXPECT_TRUE(plugin.iconShown());
        EXPECT_FALSE(plugin.trayIcon().icon().isNull());
    }

    // Exists and has an image name but holds plain text, so decoding fails; the missing path
    // beside it fails earlier, yet both must give the same error.
    QFile text(dir.filePath(u"notes.png"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    for (const std::string &path : {dir.filePath(u"missing.png"_s).toStdString(), text.fileName().toStdString()}) {
        const MethodReply failed = call("setIcon", EncodableMap {{"iconPath", path}});
        EXPECT_EQ(failed.kind, MethodReply::Kind::error);
        EXPECT_EQ(failed.errorCode, "ICON_LOAD_FAILED");
        EXPECT_EQ(failed.errorMessage, "Failed to load tray icon from: " + path);
        EXPECT_TRUE(failed.errorDetails.isNull());
        EXPECT_TRUE(plugin.iconShown()); // the previous icon stays
        EXPECT_FALSE(plugin.trayIcon().icon().isNull());
    }

    EXPECT_TRUE(isTrue(call("destroy")));
    EXPECT_FALSE(plugin.iconShown());
    // Destroying removes the icon but leaves the plug-in usable: a later setIcon shows it again.
    EXPECT_TRUE(isTrue(call("setIcon", EncodableMap {{"iconPath", png}})));
    EXPECT_TRUE(plugin.iconShown());
}

TEST_F(QtTrayPluginTest, ToolTipsAndUnknownOrBadCalls)
{
    // Longer text is cut, not refused: of 200 characters the first 127 remain.
    EXPECT_TRUE(isTrue(call("setToolTip", EncodableMap {{"toolTip", std::string(200, 'x')}})));
    EXPECT_EQ(plugin.trayIcon().toolTip(), QString(127, u'x'));
    EXPECT_TRUE(isTrue(call("setToolTip", EncodableMap {{"toolTip", ""}})));
    EXPECT_TRUE(plugin.trayIcon().toolTip().isEmpty());

    EXPECT_EQ(call("noSuchMethod").kind, MethodReply::Kind::notImplemented);
    // In turn: null, a map without the key, a key with the wrong type, and a list in place of a
    // map. For setIcon and setContextMenu the third one simply lacks their own key. Bad arguments
    // give an error, while an unknown method gives notImplemented.
    const EncodableValue badArguments[] = {{}, EncodableMap {}, EncodableMap {{"toolTip", 5}}, EncodableList {}};
    for (const auto &arguments : badArguments) {
        EXPECT_EQ(call("setToolTip", arguments).errorCode, "BAD_ARGUMENTS");
        EXPECT_EQ(call("setIcon", arguments).errorCode, "BAD_ARGUMENTS");
        EXPECT_EQ(call("setContextMenu", arguments).errorCode, "BAD_ARGUMENTS");
    }
}

TEST_F(QtTrayPluginTest, MenuIsBuiltFromItsDescriptionAndReportsClicks)
{
    EncodableMap checked = item(3, "checkbox", "Checked");
    checked["checked"] = true;
    // A "checked" value that isn't a bool is tolerated: the entry stays checkable but unchecked,
    // just like item 4, which has no such key.
    EncodableMap notABool = item(5, "checkbox", "Not a bool");
    notABool["checked"] = "yes";
    // A submenu nests a map with its own "items" list, the same shape as the top-level menu.
    EncodableMap submenu = item(0, "submenu", "Mode");
    submenu["submenu"]
        = EncodableMap {{"items", EncodableList {item(30, "checkbox", "Rule"), item(31, "normal", "Global")}}};
    ASSERT_TRUE(isTrue(call("setContextMenu",
        menuArguments(
            {item(1, "normal", "Show window"), item(0, "separator", ""), checked, item(4, "checkbox", "Unchecked"),
                notABool, item(6, "normal", "Disabled", true), submenu, item(7, "fancy", "Other type")}))));

    // Actions keep the order of the description, so index 6 is the submenu and index 7 the entry
    // of unknown type, which becomes an ordinary item.
    const QList<QAction *> actions = plugin.menu().actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[0]->text(), u"Show window"_s);
    EXPECT_FALSE(actions[0]->isCheckable());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->isCheckable() && actions[2]->isChecked());
    EXPECT_TRUE(actions[3]->isCheckable() && !actions[3]->isChecked());
    EXPECT_TRUE(actions[4]->isCheckable() && !actions[4]->isChecked());
    EXPECT_FALSE(actions[5]->isEnabled());
    ASSERT_NE(actions[6]->menu(), nullptr);
    EXPECT_EQ(actions[6]->text(), u"Mode"_s);
    ASSERT_EQ(actions[6]->menu()->actions().size(), 2);
    EXPECT_EQ(actions[7]->text(), u"Other type"_s);
    EXPECT_FALSE(actions[7]->isCheckable());

    // Triggering an action stands in for a click. An entry inside a submenu reports its own id,
    // 31, not that of the submenu holding it.
    actions[0]->trigger();
    actions[6]->menu()->actions()[1]->trigger();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "onTrayMenuItemClick");
    EXPECT_EQ(events[0].second, EncodableValue(EncodableMap {{"id", 1}}));
    EXPECT_EQ(events[1].second, EncodableValue(EncodableMap {{"id", 31}}));

    // A bad description changes nothing; a good one replaces the items.
    EXPECT_EQ(call("setContextMenu",
                  menuArguments({item(8, "normal", "Fine"), EncodableMap {{"id", 9}, {"type", "separator"}}}))
                  .errorCode,
        "BAD_ARGUMENTS");
    // Item 9 has neither "label" nor "disabled", so the whole description is refused, including
    // the valid item 8 before it. The eight old actions remain, which means the new menu must be
    // checked before the current one is cleared.
    EXPECT_EQ(plugin.menu().actions().size(), 8);
    EXPECT_TRUE(isTrue(call("setContextMenu", menuArguments({item(11, "normal", "Exit")}))));
    ASSERT_EQ(plugin.menu().actions().size(), 1);
    // Drops the two earlier clicks so the count below covers the new menu alone.
    events.clear();
    plugin.menu().actions()[0]->trigger();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, EncodableValue(EncodableMap {{"id", 11}}));
}

TEST_F(QtTrayPluginTest, ActivationsBecomeMouseEvents)
{
    // One activation stands for a whole click, so Trigger yields a down and an up event and
    // Context yields the right-button pair. DoubleClick and MiddleClick yield nothing: four
    // activations, four events.
    plugin.handleActivation(QSystemTrayIcon::Trigger);
    plugin.handleActivation(QSystemTrayIcon::Context);
    plugin.handleActivation(QSystemTrayIcon::DoubleClick);
    plugin.handleActivation(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(eventNames(),
        (std::vector<std::string> {
            "onTrayIconMouseDown", "onTrayIconMouseUp", "onTrayIconRightMouseDown", "onTrayIconRightMouseUp"}));
    for (const auto &e : events)
        EXPECT_TRUE(e.second.isNull());
}

TEST_F(QtTrayPluginTest, PopUpRepliesWhenTheMenuCloses)
{
    ASSERT_TRUE(isTrue(call("setContextMenu", menuArguments({item(1, "normal", "Exit")}))));
    std::optional<MethodReply> reply;
    // Sent directly because call() expects the reply before it returns, and this reply is held
    // back until the menu closes.
    app.invokeMethod("popUpContextMenu", {}, [&](const MethodReply &r) { reply = r; });
    ASSERT_TRUE(plugin.menu().isVisible());
    EXPECT_FALSE(reply);
    plugin.menu().hide();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(isTrue(*reply));
}

// The C entry takes effect for the first registrar in the process only. A second host gets no
// handler on its channel, and the attempt must not disturb the first.
TEST(QtTrayPluginRegistration, TheCEntryRegistersOncePerProcess)
{
    QtEngineHost host;
    DesktopTrayPluginRegisterWithRegistrar(host.registrarForPlugin("DesktopTrayPlugin").handle());
    MethodChannel app(host.appMessenger(), "desktop_tray");
    std::optional<MethodReply> reply;
    app.invokeMethod("setToolTip", EncodableMap {{"toolTip", "Quorvane"}}, [&](const MethodReply &r) { reply = r; });
    // Unlike the fixture's link, a host delivers through the event loop, so the reply has to be
    // waited for.
    ASSERT_TRUE(test::spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(isTrue(*reply));

    QtEngineHost second;
    DesktopTrayPluginRegisterWithRegistrar(second.registrarForPlugin("DesktopTrayPlugin").handle());
    MethodChannel secondApp(second.appMessenger(), "desktop_tray");
    std::optional<MethodReply> secondReply;
    secondApp.invokeMethod("destroy", {}, [&](const MethodReply &r) { secondReply = r; });
    ASSERT_TRUE(test::spinUntil([&] { return secondReply.has_value(); }));
    // Nothing handles the channel on the second host, so even a known method such as destroy comes
    // back as not implemented.
    EXPECT_EQ(secondReply->kind, MethodReply::Kind::notImplemented);

    // The first host's plug-in still answers.
    reply.reset();
    // The reply was reset first because it still held the setToolTip answer, which would have
    // ended the wait below at once.
    app.invokeMethod("destroy", {}, [&](const MethodReply &r) { reply = r; });
    ASSERT_TRUE(test::spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(isTrue(*reply));
}
