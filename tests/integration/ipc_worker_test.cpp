// The typed core operations and the event callback against the fake core.
#include "core/ipc_worker.h"
#include "support/event_loop.h"
#include "support/fake_core.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/task_probe.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>

using namespace quorvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FakeCore;
using Reply = FakeCore::Reply;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Calls IpcWorker's operations against a fake core on a local socket, which gives prepared answers
// by method name and records what it receives. A test sets the answers, connects, awaits the typed
// calls, and compares both the results and the recorded params. Notifications go the other way:
// the worker's callback turns them into pairs of kind and payload, which the fixture collects in
// events. Replies and events arrive while the event loop runs, so tests await or spin before they
// look. The timeouts are short so that the failing cases end quickly.
JsonRpcTimings fastTimings()
{
    JsonRpcTimings timings;
    timings.defaultTimeout = 300ms;
    timings.longTimeout = 600ms;
    // Has to stay well above the 50 ms that ADisconnectWhileConnectingWins lets pass, or the
    // connect would fail by itself before the disconnect.
    timings.connectRetryWindow = 200ms;
    return timings;
}

class IpcWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        worker.onCallback = [this](int kind, QString payload) { events.emplace_back(kind, payload); };
    }
    void TearDown() override
    {
        // Also runs after tests that never connected this worker or have already disconnected it,
        // so disconnect() must complete in those states too.
        test::await(worker.disconnect());
        // Objects released with deleteLater wait for an event loop, and none runs after the test.
        // Sending these events now keeps them from reaching into the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Connects and waits until the fake core has accepted the connection.
    void connectWorker()
    {
        // The accepted count only grows, so a second connect is measured from where it stood. The
        // condition on open connections also waits until a replaced one is gone.
        const int accepted = core.acceptedCount();
        test::await(worker.connect());
        ASSERT_TRUE(
            test::spinUntil([&] { return core.acceptedCount() == accepted + 1 && core.connectionCount() == 1; }));
    }

    // The params the fake core received with the last request, as compact JSON ("" when absent).
    std::string lastParams() const
    {
        // Needs at least one recorded request, so it is called after an operation has been
        // awaited.
        const auto &request = core.requests().back();
        return request.message.contains("params") ? toCompactJson(request.params()) : std::string();
    }

    // The order of these members matters: log is built from the path of home, and worker from the
    // path of core. Destruction runs in reverse, so the worker goes before the core it talks to.
    test::TempHome home;
    test::LogCapture log {home.path()};
    FakeCore core;
    IpcWorker worker {core.path(), fastTimings()};
    std::vector<std::pair<int, QString>> events;
};

TEST_F(IpcWorkerTest, OperationsSendTheirParamsInOrderAndShapeTheirResults)
{
    connectWorker();
    // An answer serves every call of its method until another one replaces it.
    core.answer(u"core.getVersion"_s, Reply::result(R"({"version":"1.9.0"})"));
    core.answer(u"core.checkConfig"_s, Reply::result(Json {{"error", "bad inbound"}}));
    core.answer(u"core.convert"_s, Reply::result(Json {{"json", "{\"outbounds\":[]}"}}));
    core.answer(u"core.queryMode"_s, Reply::result(Json {{"modes", {"Rule", "Global"}}, {"current", "Rule"}}));
    core.answer(u"core.queryState"_s, Reply::result("running"));
    core.answer(u"core.selectProxy"_s, Reply::result(true));
    core.answer(u"core.setMode"_s, Reply::result(nullptr));
    core.answer(u"core.startWithContent"_s, Reply::result(nullptr));
    core.answer(u"core.stop"_s, Reply::result(nullptr));
    core.answer(u"core.testDelay"_s, Reply::result(Json {{"delay", 87.9}}));
    core.answer(u"core.testGroupDelay"_s, Reply::result(Json {{"a", 10}, {"b", -1}}));
    core.answer(u"core.queryProxies"_s,
        Reply::result(Json::array({{{"tag", "g"}, {"type", "selector"}, {"selectable", true}, {"selected", "a"},
            {"items", {{{"tag", "a"}, {"type", "socks"}, {"delay", 5}}}}}})));

    EXPECT_EQ(test::await(worker.getVersion()), u"1.9.0"_s);
    // An operation without arguments sends no params at all, not an empty object.
    EXPECT_EQ(lastParams(), "");
    EXPECT_EQ(test::await(worker.checkConfig(u"{}"_s)), u"bad inbound"_s);
    EXPECT_EQ(lastParams(), R"({"content":"{}"})");
    EXPECT_EQ(test::await(worker._convertRpc(u"ss://x"_s)), u"{\"outbounds\":[]}"_s);
    EXPECT_EQ(lastParams(), R"({"content":"ss://x"})");
    // The payload keeps the order in which the core gave the keys: sorted by name, "current" would
    // come first.
    EXPECT_EQ(test::await(worker.queryMode()), u"{\"modes\":[\"Rule\",\"Global\"],\"current\":\"Rule\"}"_s);
    EXPECT_EQ(test::await(worker.queryState()), u"running"_s);
    test::await(worker.selectProxy(u"g"_s, u"a"_s));
    // Params are compared as text, so the order of the keys is checked along with their values.
    EXPECT_EQ(lastParams(), R"({"group_tag":"g","outbound_tag":"a"})");
    test::await(worker.setMode(u"Global"_s));
    EXPECT_EQ(lastParams(), R"({"mode":"Global"})");
    test::await(worker.startCoreWithContent(u"{\"log\":{}}"_s, u"https://mirror.example"_s));
    EXPECT_EQ(lastParams(), R"({"content":"{\"log\":{}}","rule_set_proxy":"https://mirror.example"})");
    test::await(worker.stopCore());
    EXPECT_EQ(lastParams(), "");
    // The fraction is cut off and not rounded: 87.9 gives 87.
    EXPECT_EQ(test::await(worker.testDelay(u"a"_s)), 87);
    // The call names no timeout, so the 3000 ms come from the worker.
    EXPECT_EQ(lastParams(), R"({"tag":"a","timeout_ms":3000})");
    // A negative delay is handed on as it came, and does not remove its entry.
    EXPECT_EQ(test::await(worker.testGroupDelay(u"g"_s)), (ProxyDelays {{u"a"_s, 10}, {u"b"_s, -1}}));
    EXPECT_EQ(lastParams(), R"({"group_tag":"g","timeout_ms":3000})");
    const ProxiesSnapshot proxies = test::await(worker.queryProxies());
    ASSERT_EQ(proxies.groups.size(), 1);
    EXPECT_EQ(proxies.groups[0].selected, u"a"_s);
    // Delays are gathered from the items of the groups into one map by tag.
    EXPECT_EQ(proxies.delays.value(u"a"_s), 5);
    test::await(worker.initCore(home.path())); // completes without the core

    std::vector<std::string> methods;
    for (const auto &request : core.requests())
        methods.push_back(request.method().toStdString());
    // The list is exact, so a request sent twice would fail here, and so would anything initCore
    // sent.
    EXPECT_THAT(methods,
        ElementsAre("core.getVersion", "core.checkConfig", "core.convert", "core.queryMode", "core.queryState",
            "core.selectProxy", "core.setMode", "core.startWithContent", "core.stop", "core.testDelay",
            "core.testGroupDelay", "core.queryProxies"));
}

TEST_F(IpcWorkerTest, EdgeAnswersOfTheOperations)
{
    connectWorker();
    // A null result has a meaning for these two queries: the state counts as "created", and the
    // modes become an empty JSON object.
    core.answer(u"core.queryState"_s, Reply::result(nullptr));
    EXPECT_EQ(test::await(worker.queryState()), u"created"_s);
    core.answer(u"core.queryMode"_s, Reply::result(nullptr));
    EXPECT_EQ(test::await(worker.queryMode()), u"{}"_s);

    core.answer(u"core.testDelay"_s, Reply::result(Json::object()));
    EXPECT_EQ(test::await(worker.testDelay(u"a"_s)), -1);
    core.answer(u"core.testDelay"_s, Reply::result(nullptr));
    EXPECT_EQ(test::await(worker.testDelay(u"a"_s)), -1);
    // Zero is a delay like any other. Only an answer without a delay, as in the two cases above,
    // gives -1.
    core.answer(u"core.testDelay"_s, Reply::result(Json {{"delay", 0}}));
    EXPECT_EQ(test::await(worker.testDelay(u"a"_s)), 0);

    // A refusal by RPC error and an "error" field both come back as the returned text. An answer
    // that has no such field, or is not even an object, counts as no error and gives an empty
    // string.
    core.answer(u"core.checkConfig"_s, Reply::error(-32000, u"invalid config: unknown outbound"_s));
    EXPECT_EQ(test::await(worker.checkConfig(u"{}"_s)), u"invalid config: unknown outbound"_s);
    core.answer(u"core.checkConfig"_s, Reply::result(Json::object()));
    EXPECT_EQ(test::await(worker.checkConfig(u"{}"_s)), u""_s);
    core.answer(u"core.checkConfig"_s, Reply::result("not an object"));
    EXPECT_EQ(test::await(worker.checkConfig(u"{}"_s)), u""_s);
    core.answer(u"core.checkConfig"_s, Reply::none());
    EXPECT_THROW(test::await(worker.checkConfig(u"{}"_s)), TimeoutException); // only RPC errors become text

    // An empty string, a missing key, an answer that is no object and a value that is no string
    // must all throw, so that a caller never takes an empty conversion for a result.
    for (const Json &answer : {Json {{"json", ""}}, Json::object(), Json("text"), Json {{"json", 1}}}) {
        core.answer(u"core.convert"_s, Reply::result(answer));
        try {
            test::await(worker._convertRpc(u"x"_s));
            ADD_FAILURE() << "no failure for " << answer.dump();
        } catch (const StateError &error) {
            EXPECT_EQ(error.text(), u"Bad state: core.convert returned no json result"_s);
        }
    }

    core.answer(u"core.startWithContent"_s, Reply::error(1, u"start failed"_s));
    try {
        // Unlike checkConfig, a start lets the RPC error through as an exception.
        test::await(worker.startCoreWithContent(u"{}"_s, QString()));
        ADD_FAILURE();
    } catch (const JsonRpcException &error) {
        EXPECT_EQ(error.text(), u"JsonRpcException: start failed"_s);
    }
}

// Texts past the off-loop size are encoded on a worker thread: the core receives them unchanged,
// and a worker destroyed meanwhile fails the call instead of sending it.
TEST_F(IpcWorkerTest, LargeContentIsSentUnchangedAndAWorkerGoneMeanwhileFailsTheCall)
{
    JsonRpcTimings timings = fastTimings();
    // The text below has 33 characters, so a threshold of 16 sends it through the worker thread
    // without a large input.
    timings.offLoopBytes = 16;
    // A worker of its own, because it needs other timings and is destroyed in the middle of a
    // call.
    auto large = std::make_unique<IpcWorker>(core.path(), timings);
    test::await(large->connect());
    core.answer(u"core.checkConfig"_s, Reply::result(Json {{"error", "checked"}}));
    core.answer(u"core.convert"_s, Reply::result(Json {{"json", "{\"outbounds\":[\"节点\"]}"}}));
    core.answer(u"core.startWithContent"_s, Reply::result(nullptr));
    // Holds characters outside ASCII and a quote that is already escaped. Encoding it once more
    // turns the backslash and quote into three backslashes and a quote, while the other characters
    // stay as they are.
    const QString text = u"{\"outbounds\":[{\"tag\":\"节点 \\\" 1\"}]}"_s;
    const std::string sent = R"({"content":"{\"outbounds\":[{\"tag\":\"节点 \\\" 1\"}]}"})";

    EXPECT_EQ(test::await(large->checkConfig(text)), u"checked"_s);
    EXPECT_EQ(lastParams(), sent);
    // The UTF-8 variants must send exactly what the QString ones do.
    EXPECT_EQ(test::await(large->checkConfigUtf8(text.toUtf8())), u"checked"_s);
    EXPECT_EQ(lastParams(), sent);
    EXPECT_EQ(test::await(large->_convertRpc(text)), u"{\"outbounds\":[\"节点\"]}"_s);
    EXPECT_EQ(lastParams(), sent);
    EXPECT_EQ(test::await(large->convertUtf8(text.toUtf8())), QByteArray("{\"outbounds\":[\"节点\"]}"));
    EXPECT_EQ(lastParams(), sent);
    test::await(large->startCoreWithContent(text, u"p"_s));
    // The expected text drops its closing brace, so that the second param can follow the same
    // content.
    EXPECT_EQ(lastParams(), sent.substr(0, sent.size() - 1) + R"(,"rule_set_proxy":"p"})");
    const std::size_t requests = core.requests().size();

    // Both calls are started without being awaited, so they are still under way when the worker
    // goes.
    const auto check = test::start(large->checkConfig(text));
    const auto start = test::start(large->startCoreWithContent(text, QString()));
    // If the call were already finished, destroying the worker would test nothing.
    ASSERT_FALSE(check->done);
    large.reset();
    // The calls outlive the worker, so they have to notice its end and fail instead of waiting
    // forever.
    ASSERT_TRUE(test::spinUntil([&] { return check->done && start->done; }));
    EXPECT_EQ(check->errorText(), u"Bad state: IPC not connected"_s);
    EXPECT_EQ(start->errorText(), u"Bad state: IPC not connected"_s);
    // Leaves time for a request that was sent in spite of the failure to reach the core.
    test::spinFor(20ms);
    EXPECT_EQ(core.requests().size(), requests);
}

TEST_F(IpcWorkerTest, EventsBecomeCallbacksWithTheirKindAndPayload)
{
    connectWorker();
    core.notify(u"event.log"_s, Json {{"level", 4}, {"message", "日志"}});
    core.notify(u"event.urlTest"_s, Json {{"ignored", true}});
    core.notify(u"event.modeUpdate"_s, Json {{"mode", "Global"}});
    core.notify(u"event.connEvent"_s, Json {{"id", "c1"}, {"closed", false}});
    core.notify(u"event.stateUpdate"_s); // no params
    core.notify(u"event.trafficUpdate"_s, Json {{"up", 1}, {"down", 2}});
    // Dropped: params or value of the wrong kind, and a method nobody subscribed to.
    core.notify(u"event.stateUpdate"_s, Json::array({"running"}));
    core.notify(u"event.modeUpdate"_s, Json {{"mode", 3}});
    core.notify(u"event.unknown"_s, 1);
    core.notify(u"event.modeUpdate"_s, Json::object()); // no "mode": ""
    core.notify(u"event.stateUpdate"_s, Json {{"state", "running"}});

    // Eight of the eleven notifications count. The last two valid ones were sent after the three
    // bad ones, so the bad ones have been handled by then, and the extra wait catches any surplus
    // callback.
    ASSERT_TRUE(test::spinUntil([&] { return events.size() >= 8; }));
    test::spinFor(20ms);
    // The kinds 0 to 5 follow the order of the first six notifications. Log, connection and
    // traffic events carry their params as compact JSON, mode and state only the bare value, and
    // the URL test nothing, even when params came with it.
    EXPECT_THAT(events,
        ElementsAre(Pair(0, u"{\"level\":4,\"message\":\"日志\"}"_s), Pair(1, u""_s), Pair(2, u"Global"_s),
            Pair(3, u"{\"id\":\"c1\",\"closed\":false}"_s), Pair(4, u""_s), Pair(5, u"{\"up\":1,\"down\":2}"_s),
            Pair(2, u""_s), Pair(4, u"running"_s)));

    worker.onCallback = nullptr; // dropped while unset
    core.notify(u"event.stateUpdate"_s, Json {{"state", "stopping"}});
    test::spinFor(20ms);
    EXPECT_EQ(events.size(), 8u);
}

TEST_F(IpcWorkerTest, CallsWithoutAConnectedClientFailWithoutSending)
{
    // The error is read without running the event loop in between, so the refusal has to come at
    // once and not after a timeout.
    EXPECT_EQ(test::start(worker.queryState())->errorText(), u"Bad state: IPC not connected"_s);

    connectWorker();
    int disconnects = 0;
    worker.onDisconnected = [&] { ++disconnects; };
    core.closeConnections();
    // The worker learns of the closed connection only while the loop runs. A call made before that
    // could still be sent.
    ASSERT_TRUE(test::spinUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(test::start(worker.stopCore())->errorText(), u"Bad state: IPC not connected"_s);

    connectWorker();
    test::await(worker.disconnect());
    EXPECT_EQ(test::start(worker.getVersion())->errorText(), u"Bad state: IPC not connected"_s);
    test::spinFor(20ms);
    // Covers the three refused calls together: none of them may have reached the core on either
    // connection.
    EXPECT_TRUE(core.requests().empty());
    EXPECT_EQ(disconnects, 1); // not for the local disconnect
    EXPECT_TRUE(log.matching(u"IPC disconnect timed out"_s).isEmpty());
}

TEST_F(IpcWorkerTest, ConnectingAgainReplacesTheConnectionAndRestartsIds)
{
    core.answer(u"core.queryState"_s, Reply::result("running"));
    connectWorker();
    test::await(worker.queryState());
    test::await(worker.queryState());
    connectWorker();
    ASSERT_TRUE(test::spinUntil([&] { return core.connectionCount() == 1; }));
    EXPECT_EQ(core.acceptedCount(), 2);
    test::await(worker.queryState());
    ASSERT_EQ(core.requests().size(), 3u);
    EXPECT_EQ(core.requests()[2].connection, 2);
    // This is the third request in all but the first on the second connection. Ids that ran on
    // would give 3 here.
    EXPECT_EQ(core.requests()[2].id(), Json(1));

    // Events flow from the new connection only, once each.
    core.notify(u"event.urlTest"_s);
    ASSERT_TRUE(test::spinUntil([&] { return !events.empty(); }));
    test::spinFor(20ms);
    // A subscription left over from the first connection would deliver this event twice.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(IpcWorkerTest, AFailedConnectLeavesTheWorkerUnconnected)
{
    core.stopListening();
    // With the name removed as well, the connect finds nothing to reach and fails once its retries
    // are over.
    QLocalServer::removeServer(core.path());
    EXPECT_THROW(test::await(worker.connect()), Exception);
    EXPECT_FALSE(worker.isConnected());
    EXPECT_EQ(test::start(worker.queryState())->errorText(), u"Bad state: IPC not connected"_s);
    // The same worker is used again, so a failed attempt must leave nothing behind that blocks the
    // next one.
    ASSERT_TRUE(core.listen());
    connectWorker();
    EXPECT_TRUE(worker.isConnected());
}

TEST_F(IpcWorkerTest, ADisconnectWhileConnectingWins)
{
    core.stopListening();
    QLocalServer::removeServer(core.path());
    auto connecting = test::start(worker.connect());
    // Long enough for the connect to be under way, and short enough that it is still retrying.
    test::spinFor(50ms);
    test::await(worker.disconnect());
    // The core listens again only after the disconnect, so a retry that was still alive would now
    // succeed and show up as a connection below.
    ASSERT_TRUE(core.listen());
    ASSERT_TRUE(test::spinUntil([&] { return connecting->done; }, 2s));
    // The text shows that the disconnect ended the attempt, and not the end of the retry window.
    EXPECT_EQ(connecting->errorText(), u"Bad state: Disconnected"_s);
    EXPECT_FALSE(worker.isConnected());
    test::spinFor(50ms);
    EXPECT_EQ(core.connectionCount(), 0);
}

} // namespace
