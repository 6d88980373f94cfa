// The JSON-RPC client against the fake core on a real event loop: wire shape, framing, id
// matching, timeouts, notification streams and the ways a connection ends.
#include "core/ipc/json_rpc_client.h"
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
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Keeps real waits short. The 300 ms and 900 ms limits lie far enough apart for a test to see one
// call time out while another is still waiting, and the 1 s retry window fits inside the 3 s
// connect limit.
JsonRpcTimings fastTimings()
{
    JsonRpcTimings timings;
    timings.defaultTimeout = 300ms;
    timings.longTimeout = 900ms;
    timings.connectTimeout = 3s;
    timings.connectRetryWindow = 1s;
    return timings;
}

// Each test gets its own home, log, fake core and client. The client starts unconnected, so a test
// can first replace it with one that has other timings, or call it before any connection exists.
class JsonRpcClientTest : public ::testing::Test {
protected:
    // Ends the client while the other members still exist, because calls that are still waiting
    // finish at that point and count into `finished`. Objects handed to deleteLater() are then
    // deleted here and do not linger into the next test.
    void TearDown() override
    {
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void connectClient()
    {
        test::await(client->connect());
        ASSERT_TRUE(client->connected());
        // The core takes in the connection in an event-loop turn of its own, which may come after
        // the client reports success. Tests that send or close from the core's side need it to
        // have the connection first.
        ASSERT_TRUE(test::spinUntil([&] { return core.connectionCount() == 1; }));
    }

    // Starts a call without waiting for it. The calls of a test share one counter, so the `order`
    // values of their outcomes tell which ended first.
    std::shared_ptr<test::Outcome<Json>> start(const QString &method, std::optional<Json> params = std::nullopt)
    {
        return test::start(client->call(method, std::move(params)), &finished);
    }

    // The line comes with its line feed, so responses can be joined into one chunk or cut into
    // pieces as they are.
    static QByteArray response(int id, const Json &result)
    {
        return FakeCore::line(Json {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
    }

    // Members are initialised in the order they are declared: the log needs the path of `home` and
    // the client needs the path of `core`, so neither may move ahead of what it uses.
    test::TempHome home;
    test::LogCapture log {home.path()};
    FakeCore core;
    std::unique_ptr<JsonRpcClient> client = std::make_unique<JsonRpcClient>(core.path(), fastTimings());
    int finished = 0;
};

TEST_F(JsonRpcClientTest, RequestsHaveTheWireShapeAndIdsCountFromOne)
{
    connectClient();
    core.answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
    core.answer(u"core.testDelay"_s, FakeCore::Reply::result(Json {{"delay", 42}}));
    // Written by hand to leave out "result". The id is fixed at 3 because this is the third call
    // of the client, and the line feed sits in an ordinary literal because a raw string would keep
    // the backslash and the n as two characters.
    core.answer(u"core.stop"_s,
        FakeCore::Reply::raw(R"({"jsonrpc":"2.0","id":3})"
                             "\n"));

    EXPECT_EQ(test::await(client->call(u"core.queryState"_s)), Json("running"));
    const Json params = {{"tag", "香港 01"}, {"timeout_ms", 3000}};
    EXPECT_EQ(test::await(client->call(u"core.testDelay"_s, params)), (Json {{"delay", 42}}));
    EXPECT_TRUE(test::await(client->call(u"core.stop"_s)).is_null()); // absent "result"

    ASSERT_EQ(core.requests().size(), 3u);
    // Compared as text, so the order of the keys counts too: method, then params, then id. A call
    // without params sends no "params" key at all, not a null.
    EXPECT_EQ(core.requests()[0].line, R"({"jsonrpc":"2.0","method":"core.queryState","id":1})");
    EXPECT_EQ(core.requests()[1].line,
        R"({"jsonrpc":"2.0","method":"core.testDelay","params":{"tag":"香港 01","timeout_ms":3000},"id":2})");
    EXPECT_EQ(core.requests()[2].line, R"({"jsonrpc":"2.0","method":"core.stop","id":3})");

    const QStringList connected = log.matching(u"IPC connected"_s);
    ASSERT_EQ(connected.size(), 1);
    // The elapsed time differs from run to run, so only the text on either side of it is compared.
    EXPECT_TRUE(connected[0].startsWith(u"[INFO] [ipc] IPC connected: "_s + core.path() + u" ("_s)) << connected[0];
    EXPECT_TRUE(connected[0].endsWith(u"ms)"_s));
}

TEST_F(JsonRpcClientTest, CallBeforeConnectFailsAtOnceAndSendsNothing)
{
    auto call = start(u"core.queryState"_s);
    // No event-loop turn runs between the start and this check, so the call must have failed
    // without waiting for anything.
    ASSERT_TRUE(call->done);
    EXPECT_EQ(call->errorText(), u"Bad state: Not connected"_s);
    test::spinFor(20ms);
    EXPECT_TRUE(core.requests().empty());
}

TEST_F(JsonRpcClientTest, LinesAreFramedAcrossAndWithinChunks)
{
    connectClient();
    // With no automatic reply the calls stay open, and the test decides when and in which order
    // they are answered.
    core.answer(u"m"_s, FakeCore::Reply::none());
    auto first = start(u"m"_s);
    auto second = start(u"m"_s);
    auto third = start(u"m"_s);
    ASSERT_TRUE(core.waitForRequests(3));

    // Two messages and an empty line in one chunk: both handled, in order.
    core.send(response(2, "b") + "\n" + response(1, "a"));
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }));
    // Call 2 is answered first in the chunk and so ends first. Completion follows the arrival of
    // the answers, not the order of the ids.
    EXPECT_EQ(second->order, 1);
    EXPECT_EQ(first->order, 2);
    EXPECT_EQ(*first->value, Json("a"));

    // One message over three chunks: handled when its line feed arrives.
    const QByteArray whole = response(3, "c");
    // The pieces hold bytes 0 to 4, bytes 5 to 14 and the rest, sent 30 ms apart. The last one
    // carries the line feed and is not due before 60 ms, so the call must still be open after 40
    // ms.
    core.sendChunks({whole.left(5), whole.mid(5, 10), whole.mid(15)}, 30ms);
    test::spinFor(40ms);
    EXPECT_FALSE(third->done);
    ASSERT_TRUE(test::spinUntil([&] { return third->done; }));
    EXPECT_EQ(*third->value, Json("c"));

    // Bytes after the last line feed wait for the rest.
    int events = 0;
    auto subscription = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &) { ++events; });
    // One chunk with a complete notification and the start of a second, cut inside the method
    // name. The second may only count once its remaining bytes have been joined to those kept from
    // here.
    core.send(R"({"jsonrpc":"2.0","method":"event.log","params":{}})"
              "\n"
              R"({"jsonrpc":"2.0","method":"event.l)");
    ASSERT_TRUE(test::spinUntil([&] { return events == 1; }));
    test::spinFor(30ms);
    EXPECT_EQ(events, 1);
    core.send("og\"}\n");
    ASSERT_TRUE(test::spinUntil([&] { return events == 2; }));
}

TEST_F(JsonRpcClientTest, MalformedLinesAreLoggedAndTheNextLineStillCounts)
{
    connectClient();
    core.answer(u"m"_s, FakeCore::Reply::none());
    auto first = start(u"m"_s);
    auto second = start(u"m"_s);
    ASSERT_TRUE(core.waitForRequests(2));

    QByteArray chunk;
    // This line carries id 2, so accepting it despite the bad bytes would give the second call a
    // value before its real answer, the "boom" error, is reached.
    chunk += "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"\xff\xfe\"}\n"; // invalid UTF-8
    chunk += "not json\n";
    chunk += "[1,2]\n"; // not an object
    chunk += R"({"jsonrpc":"2.0","id":1,"error":{"code":"7","message":"x"}})"
             "\n"; // text code: call 1 is taken and left to its timeout
    chunk += R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"boom"}})"
             "\n";
    core.send(chunk);

    ASSERT_TRUE(test::spinUntil([&] { return second->done; }));
    EXPECT_EQ(second->errorText(), u"JsonRpcException: boom"_s);
    // The error text shows the message but not the code, so the exception is thrown again to read
    // the code from the object.
    try {
        std::rethrow_exception(second->error);
    } catch (const JsonRpcException &error) {
        EXPECT_EQ(error.code(), -1);
    }
    EXPECT_FALSE(first->done);
    // Nothing more is sent for call 1, so it can only end through the 300 ms default limit.
    ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
    EXPECT_THAT(first->errorText().toStdString(), HasSubstr("Request m timed out"));

    const QStringList malformed = log.matching(u"IPC malformed JSON: "_s);
    // One entry each for the invalid UTF-8, the text that is not JSON, the array and the text
    // code. The "boom" line is a valid error response and adds none.
    ASSERT_EQ(malformed.size(), 4) << log.lines().join(u'\n').toStdString();
    for (const QString &line : malformed)
        EXPECT_TRUE(line.startsWith(u"[WARNING] [ipc] IPC malformed JSON: FormatException: "_s)) << line.toStdString();
    EXPECT_TRUE(client->connected());
}

TEST_F(JsonRpcClientTest, ResponsesAreMatchedById)
{
    connectClient();
    core.answer(u"m"_s, FakeCore::Reply::none());
    std::vector<std::shared_ptr<test::Outcome<Json>>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(start(u"m"_s));
    ASSERT_TRUE(core.waitForRequests(4));

    core.send(R"({"jsonrpc":"2.0","id":2.0,"result":"two"})"
              "\n" // 2.0 is id 2
              R"({"jsonrpc":"2.0","id":null,"result":"none"})"
              "\n" // ignored
              R"({"jsonrpc":"2.0","id":99,"result":"unknown"})"
              "\n" // ignored
              R"({"jsonrpc":"2.0","id":3,"method":"event.log","params":1})"
              "\n" // a notification, not the answer to 3
              R"({"jsonrpc":"2.0","result":"neither"})"
              "\n" // ignored
              R"({"jsonrpc":"2.0","id":4.9,"result":"four"})"
              "\n"); // truncated to 4
    // Call 4 is answered by the last line of the chunk, so once it is done the lines before it
    // have been handled as well, and calls 1 and 3 can be checked for having been left alone.
    ASSERT_TRUE(test::spinUntil([&] { return calls[1]->done && calls[3]->done; }));
    EXPECT_EQ(*calls[1]->value, Json("two"));
    EXPECT_EQ(*calls[3]->value, Json("four"));
    test::spinFor(30ms);
    EXPECT_FALSE(calls[0]->done);
    EXPECT_FALSE(calls[2]->done);
    core.send(response(3, 3) + response(1, 1));
    ASSERT_TRUE(test::spinUntil([&] { return calls[0]->done && calls[2]->done; }));
    EXPECT_EQ(*calls[0]->value, Json(1));
    EXPECT_EQ(*calls[2]->value, Json(3));
    // Lines that are valid JSON but answer no open call are passed over without being reported as
    // malformed.
    EXPECT_TRUE(log.matching(u"[ipc]"_s).filter(u"malformed"_s).isEmpty());
}

TEST_F(JsonRpcClientTest, TimeoutsDependOnTheMethodAndLateAnswersAreIgnored)
{
    // Never connected: it only serves to read the limits that apply when no timings are given.
    const JsonRpcClient defaults(u"unused"_s);
    for (const char16_t *method : {u"core.startWithContent", u"core.stop", u"core.testDelay", u"core.testGroupDelay"})
        EXPECT_EQ(defaults.timeoutFor(QString::fromUtf16(method)), 30s);
    EXPECT_EQ(defaults.timeoutFor(u"core.queryState"_s), 5s);
    // The lower-case "d" makes this a different name, so it gets the 5 s default instead of the 30
    // s limit of core.testDelay.
    EXPECT_EQ(defaults.timeoutFor(u"core.testdelay"_s), 5s);

    connectClient();
    core.answer(u"core.queryState"_s, FakeCore::Reply::none());
    core.answer(u"core.testGroupDelay"_s, FakeCore::Reply::none());
    auto shortCall = start(u"core.queryState"_s);
    auto longCall = start(u"core.testGroupDelay"_s);
    ASSERT_TRUE(test::spinUntil([&] { return shortCall->done; }, 2s));
    EXPECT_FALSE(longCall->done);
    // The limit is printed as hours, minutes, seconds and microseconds, so 300 ms reads
    // 0:00:00.300000.
    EXPECT_EQ(shortCall->errorText(), u"TimeoutException after 0:00:00.300000: Request core.queryState timed out"_s);
    ASSERT_TRUE(test::spinUntil([&] { return longCall->done; }, 3s));
    EXPECT_EQ(longCall->errorText(), u"TimeoutException after 0:00:00.900000: Request core.testGroupDelay timed out"_s);

    // Counted after both calls have timed out, so that a new line could only come from the late
    // answer.
    const int linesBefore = int(log.lines().size());
    core.send(response(1, "late"));
    test::spinFor(30ms);
    EXPECT_EQ(log.lines().size(), linesBefore); // ignored without a log line
    EXPECT_TRUE(client->connected());
}

TEST_F(JsonRpcClientTest, ManyOutstandingCallsWithLargeParamsArriveWholeAndInOrder)
{
    auto timings = fastTimings();
    timings.defaultTimeout = 10s; // several MiB through a sanitized build
    // Replaced before connecting, so the core still sees exactly one connection, which
    // connectClient() checks.
    client = std::make_unique<JsonRpcClient>(core.path(), timings);
    connectClient();
    // Returns the call's own number, so an answer given to the wrong call would show up as a wrong
    // value.
    core.answer(u"echo"_s, [](const Json &request) { return FakeCore::Reply::result(request["params"]["n"]); });
    const std::string filler(70000, 'x');
    std::vector<std::shared_ptr<test::Outcome<Json>>> calls;
    // All 60 calls are started without running the event loop in between. Together they carry
    // about 4.2 million bytes, so the requests pile up on the sending side.
    for (int i = 0; i < 60; ++i)
        calls.push_back(start(u"echo"_s, Json {{"n", i}, {"filler", filler}}));
    ASSERT_TRUE(test::spinUntil([&] { return calls.back()->done; }, 10s));
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(calls[i]->value) << calls[i]->errorText().toStdString();
        EXPECT_EQ(*calls[i]->value, Json(i));
        // Ids count from one, so the request at index 0 has id 1 and the one at index 59 has id
        // 60. Any reordering on the way breaks this match.
        EXPECT_EQ(core.requests()[i].id(), Json(i + 1));
    }
}

TEST_F(JsonRpcClientTest, NotificationStreamsBroadcastAndDropWhenNobodyListens)
{
    connectClient();
    const auto notify = [&](const char *method, const Json &params) { core.notify(QString::fromUtf8(method), params); };

    notify("event.stateUpdate", Json {{"state", "lost"}}); // no stream yet: dropped
    test::spinFor(20ms);
    auto stream = client->notifications(u"event.stateUpdate"_s);
    // Asking twice for the same method gives the same stream, so separate users of the client
    // share one source.
    EXPECT_EQ(stream, client->notifications(u"event.stateUpdate"_s));
    std::vector<Json> a, b;
    auto subA = stream->listen([&](const RpcNotification &n) { a.push_back(n.params.value_or(Json("absent"))); });
    auto subB = stream->listen([&](const RpcNotification &n) { b.push_back(n.params.value_or(Json("absent"))); });
    notify("event.stateUpdate", Json {{"state", "running"}});
    core.notify(u"event.stateUpdate"_s); // without params
    notify("event.other", 1);
    ASSERT_TRUE(test::spinUntil([&] { return b.size() == 2; }));
    EXPECT_THAT(a, ElementsAre(Json {{"state", "running"}}, Json("absent")));
    EXPECT_EQ(a, b);

    subA.cancel();
    subB.cancel();
    notify("event.stateUpdate", Json {{"state", "unheard"}}); // nobody listens: lost
    test::spinFor(20ms);
    auto subC = stream->listen([&](const RpcNotification &n) { a.push_back(*n.params); });
    notify("event.stateUpdate", Json {{"state", "heard"}});
    // Two entries from before the cancel plus "heard" make three. Had the stream kept "unheard"
    // for the next listener, that would have come first and been the last entry here.
    ASSERT_TRUE(test::spinUntil([&] { return a.size() == 3; }));
    EXPECT_EQ(a.back(), (Json {{"state", "heard"}}));

    // Disposing closes the stream itself and ends the subscription that is still active, so the
    // later notification leaves the list at three entries.
    client->dispose();
    EXPECT_TRUE(stream->isClosed());
    EXPECT_FALSE(subC.active());
    notify("event.stateUpdate", Json {{"state", "after dispose"}});
    test::spinFor(20ms);
    EXPECT_EQ(a.size(), 3u);
}

TEST_F(JsonRpcClientTest, PeerClosingFailsWaitingCallsInOrderAndRaisesOnDisconnected)
{
    connectClient();
    int disconnects = 0;
    client->onDisconnected = [&] { ++disconnects; };
    core.answer(u"m"_s, FakeCore::Reply::none());
    auto first = start(u"m"_s);
    auto second = start(u"m"_s);
    auto answered = start(u"m"_s);
    ASSERT_TRUE(core.waitForRequests(3));

    core.send(response(3, "last words")); // arrives with the end of the stream
    core.closeConnections();
    ASSERT_TRUE(test::spinUntil([&] { return disconnects == 1; }));
    // The answer and the end of the connection come together. What was received has to be handled
    // before the open calls are failed, or this call would end with "Connection closed" too.
    EXPECT_EQ(*answered->value, Json("last words"));
    EXPECT_EQ(first->errorText(), u"Bad state: Connection closed"_s);
    EXPECT_EQ(second->errorText(), u"Bad state: Connection closed"_s);
    EXPECT_LT(first->order, second->order);
    EXPECT_FALSE(client->connected());
    EXPECT_THAT(log.matching(u"closed unexpectedly"_s),
        ElementsAre(u"[WARNING] [ipc] IPC connection closed unexpectedly: "_s + core.path()));

    auto after = start(u"m"_s);
    EXPECT_EQ(after->errorText(), u"Bad state: Not connected"_s);
    test::spinFor(30ms);
    // The hook runs once for each lost connection. The call refused afterwards must not raise it
    // again.
    EXPECT_EQ(disconnects, 1);
}

TEST_F(JsonRpcClientTest, LocalDisconnectFailsWaitingCallsQuietly)
{
    connectClient();
    int disconnects = 0;
    client->onDisconnected = [&] { ++disconnects; };
    // The delay keeps both calls open when the client disconnects, and the replies fall due only
    // after that.
    core.answer(u"m"_s, FakeCore::Reply::result(1).after(50ms));
    auto first = start(u"m"_s);
    auto second = start(u"m"_s);
    ASSERT_TRUE(core.waitForRequests(2));

    test::await(client->disconnect());
    EXPECT_EQ(first->errorText(), u"Bad state: Disconnected"_s);
    EXPECT_EQ(second->errorText(), u"Bad state: Disconnected"_s);
    EXPECT_LT(first->order, second->order);
    ASSERT_TRUE(test::spinUntil([&] { return core.connectionCount() == 0; }));
    // Longer than the 50 ms delay of the replies, so any late effect of them would show in the
    // checks below.
    test::spinFor(100ms);
    // A disconnect asked for on this side neither runs the hook nor logs the warning. Both are
    // kept for a connection that ends from the other side.
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(log.matching(u"closed unexpectedly"_s).isEmpty());
    EXPECT_EQ(start(u"m"_s)->errorText(), u"Bad state: Not connected"_s);
}

// A call started while no other is outstanding is written at once; the requests started after
// it in the same event-loop turn wait for the end of the turn. A local disconnect before then
// fails them all, and none of them reaches the core or the next connection.
TEST_F(JsonRpcClientTest, RequestsOfOneTurnDroppedByADisconnectReachNoConnection)
{
    connectClient();
    core.answer(u"m"_s, FakeCore::Reply::result(1).after(20ms));
    auto lone = start(u"m"_s);
    auto first = start(u"m"_s);
    auto second = start(u"m"_s);
    test::await(client->disconnect());
    for (const auto &call : {lone, first, second})
        EXPECT_EQ(call->errorText(), u"Bad state: Disconnected"_s);
    EXPECT_LT(first->order, second->order);

    test::await(client->connect());
    auto after = start(u"m"_s);
    ASSERT_TRUE(test::spinUntil([&] { return after->done; }));
    EXPECT_EQ(*after->value, Json(1));
    std::vector<std::pair<int, Json>> seen;
    for (const FakeCore::Request &request : core.requests())
        seen.emplace_back(request.connection, request.id());
    // Connection 1 saw only the lone call, with id 1. Ids 2 and 3 were used up by the dropped
    // calls and the count goes on across connections, so the first call on connection 2 has id 4.
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre(std::pair(1, Json(1)), std::pair(2, Json(4))));
}

// The peer is gone when the requests of a turn are written: every call of that write fails with
// the connection, in order, and the end is reported once.
TEST_F(JsonRpcClientTest, RequestsOfOneTurnWrittenToAClosedPeerAllFail)
{
    connectClient();
    int disconnects = 0;
    client->onDisconnected = [&] { ++disconnects; };
    core.answer(u"m"_s, FakeCore::Reply::result(1));
    core.closeConnections(); // the client learns of it only in a later turn
    std::vector<std::shared_ptr<test::Outcome<Json>>> calls;
    // No event-loop turn runs in this loop, so the client still counts as connected and accepts
    // all 50 calls. That is why they end with "Connection closed" and not with "Not connected".
    for (int i = 0; i < 50; ++i)
        calls.push_back(start(u"m"_s, Json {{"n", i}}));
    ASSERT_TRUE(test::spinUntil([&] { return disconnects == 1; }));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(calls[i]->done);
        EXPECT_EQ(calls[i]->errorText(), u"Bad state: Connection closed"_s);
        if (i > 0) {
            EXPECT_LT(calls[i - 1]->order, calls[i]->order);
        }
    }
    EXPECT_TRUE(core.requests().empty());
    test::spinFor(30ms);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(JsonRpcClientTest, ConnectRetriesWhileThePipeIsAbsent)
{
    core.stopListening();
    // The fixture's core is already listening, so it is stopped and its socket name removed to
    // give the client nothing to connect to.
    QLocalServer::removeServer(core.path());
    auto connecting = test::start(client->connect());
    // Well inside the 1 s retry window, so the attempt must still be going on when the core starts
    // to listen again.
    test::spinFor(150ms);
    EXPECT_FALSE(connecting->done);
    ASSERT_TRUE(core.listen());
    ASSERT_TRUE(test::spinUntil([&] { return connecting->done; }, 2s));
    EXPECT_FALSE(connecting->error) << connecting->errorText().toStdString();
    EXPECT_TRUE(client->connected());
    // Even an error reply shows that the late connection carries data in both directions.
    EXPECT_THROW(test::await(client->call(u"nope"_s)), JsonRpcException); // the fake core answers "Method not found"
}

TEST_F(JsonRpcClientTest, ConnectGivesUpAfterTheRetryWindow)
{
    core.stopListening();
    QLocalServer::removeServer(core.path());
    auto timings = fastTimings();
    timings.connectRetryWindow = 200ms;
    client = std::make_unique<JsonRpcClient>(core.path(), timings);
    auto connecting = test::start(client->connect());
    ASSERT_TRUE(test::spinUntil([&] { return connecting->done; }, 2s));
    ASSERT_TRUE(connecting->error);
    EXPECT_FALSE(client->connected());
    const QStringList failed = log.matching(u"IPC connect failed"_s);
    // The attempts repeat during the window, but only the final failure is logged, with the same
    // error text the caller receives.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0],
        u"[WARNING] [ipc] IPC connect failed: "_s + core.path() + u" ("_s + connecting->errorText() + u")"_s);
}

TEST_F(JsonRpcClientTest, ADeeplyNestedLineIsMalformedInsteadOfExhaustingTheStack)
{
    connectClient();
    std::vector<Json> seen;
    auto subscription
        = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &n) { seen.push_back(*n.params); });
    const int depth = 200000;
    // The brackets are balanced, so the line is valid JSON and only its depth gets it refused. The
    // second, shallow line shows that reading goes on after it.
    core.send(R"({"jsonrpc":"2.0","method":"event.log","params":)" + QByteArray(depth, '[') + QByteArray(depth, ']')
        + "}\n"
        + FakeCore::line(Json {{"jsonrpc", "2.0"}, {"method", "event.log"}, {"params", {{"ok", {{"a", {1}}}}}}}));
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0], (Json {{"ok", {{"a", {1}}}}}));
    const QStringList malformed = log.matching(u"IPC malformed JSON"_s);
    ASSERT_EQ(malformed.size(), 1);
    EXPECT_THAT(malformed[0].toStdString(), HasSubstr("nested deeper than 512 levels"));
}

TEST_F(JsonRpcClientTest, AnOverlongLineIsDroppedAndTheConnectionKept)
{
    auto timings = fastTimings();
    timings.maxLineBytes = 4096;
    client = std::make_unique<JsonRpcClient>(core.path(), timings);
    connectClient();
    std::vector<Json> seen;
    auto subscription
        = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &n) { seen.push_back(*n.params); });

    const QByteArray head = R"({"jsonrpc":"2.0","method":"event.log","params":")";
    // The unfinished line is 48 + 3000 = 3048 bytes long after two pieces, still under the limit,
    // and 6048 after the third. The limit is thus passed before any line feed has come, and the
    // rest up to the line feed must be skipped as well.
    core.sendChunks({head, QByteArray(3000, 'a'), QByteArray(3000, 'b'), QByteArray(3000, 'c') + "\"}\n",
                        FakeCore::line(Json {{"jsonrpc", "2.0"}, {"method", "event.log"}, {"params", "ok"}})},
        20ms);
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }));
    // Only the following line gets through. The tail of the dropped one must not be taken for a
    // message of its own.
    EXPECT_THAT(seen, ElementsAre(Json("ok")));
    const QStringList malformed = log.matching(u"IPC malformed JSON"_s);
    // One entry for the whole line, however many pieces it came in.
    ASSERT_EQ(malformed.size(), 1);
    EXPECT_THAT(malformed[0].toStdString(), HasSubstr("longer than 4096 bytes"));
    EXPECT_TRUE(client->connected());
}

} // namespace
