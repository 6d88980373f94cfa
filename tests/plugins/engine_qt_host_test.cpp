/*
 * Connects an application channel and a plug-in channel of the same name through one host and
 * checks when messages cross. Sending only queues a message; handlers and replies run once the
 * event loop spins, in both directions. Queued messages depend on the host, so destroying it first
 * means neither handler nor reply callback runs.
 */
#include "engine/method_channel.h"
#include "engine/qt/qt_engine_host.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::engine;

TEST(QtEngineHost, ChannelMessagesArriveOnTheEventLoopBothWays)
{
    QtEngineHost host;
    MethodChannel app(host.appMessenger(), "desktop_tray");
    MethodChannel plugin(host.registrarForPlugin("DesktopTrayPlugin").messenger(), "desktop_tray");
    std::vector<std::string> pluginCalls, appCalls;
    plugin.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        pluginCalls.push_back(call.method);
        result->success(true);
    });
    app.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        appCalls.push_back(call.method);
        result->success();
    });

    std::optional<MethodReply> reply;
    app.invokeMethod("destroy", {}, [&](const MethodReply &r) { reply = r; });
    plugin.invokeMethod("onTrayIconMouseUp");
    // Both calls have been made, yet neither handler may run inside invokeMethod.
    EXPECT_TRUE(pluginCalls.empty());
    EXPECT_TRUE(appCalls.empty());
    ASSERT_TRUE(test::spinUntil([&] { return reply.has_value() && !appCalls.empty(); }));
    EXPECT_EQ(pluginCalls, std::vector<std::string> {"destroy"});
    EXPECT_EQ(reply->result, EncodableValue(true));
    EXPECT_EQ(appCalls, std::vector<std::string> {"onTrayIconMouseUp"});
}

TEST(QtEngineHost, MessagesPendingWhenTheHostGoesAreDropped)
{
    // Declared outside the inner scope so the callbacks' targets outlive the host and can be
    // checked afterwards.
    bool handled = false;
    bool replied = false;
    {
        QtEngineHost host;
        MethodChannel plugin(host.registrarForPlugin("P").messenger(), "c");
        plugin.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> result) {
            handled = true;
            result->success();
        });
        MethodChannel app(host.appMessenger(), "c");
        app.invokeMethod("x", {}, [&](const MethodReply &) { replied = true; });
    }
    // Gives any delivery still queued time to run, so the flags staying false means something.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(handled);
    EXPECT_FALSE(replied);
}
