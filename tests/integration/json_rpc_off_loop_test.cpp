// The client's worker-thread path for large lines: arrival order kept across the size threshold,
// a timeout that fires while the answer is still being parsed, and the client going away (or
// disconnecting) while a parse runs.
#include "core/ipc/json_rpc_client.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/task_probe.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <string>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace quorvane {
struct JsonRpcClientProbe {
    // Accepts calls without a pipe: requests are dropped, the test feeds the received bytes.
    static void markConnected(JsonRpcClient &client) { client._connected = true; }
};
} // namespace quorvane

namespace {

JsonRpcTimings smallThreshold()
{
    JsonRpcTimings timings;
    timings.offLoopBytes = 1024; // every line with filler below goes to a worker thread
    return timings;
}

// A line of about `bytes` bytes; slow to parse when large (many small members).
QByteArray line(Json message, std::size_t bytes)
{
    if (bytes > 0) {
        Json filler = Json::array();
        for (std::size_t size = 0; size < bytes; size += 12)
            filler.push_back(Json {{"k", 1}});
        message["filler"] = std::move(filler);
    }
    return QByteArray::fromStdString(toCompactJson(message) + "\n");
}

QByteArray response(int id, const Json &result, std::size_t bytes = 0)
{
    return line(Json {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}, bytes);
}

QByteArray notification(const std::string &text, std::size_t bytes = 0)
{
    return line(Json {{"jsonrpc", "2.0"}, {"method", "event.log"}, {"params", text}}, bytes);
}

class JsonRpcOffLoopTest : public ::testing::Test {
protected:
    void SetUp() override { JsonRpcClientProbe::markConnected(*client); }
    void TearDown() override
    {
        client.reset();
        ASSERT_TRUE(OffLoopRunner::waitForIdle(60000));
        test::spinFor(20ms); // hand-backs still queued must find nothing to touch
    }

    test::TempHome home;
    test::LogCapture log {home.path()};
    std::unique_ptr<JsonRpcClient> client = std::make_unique<JsonRpcClient>(u"unused"_s, smallThreshold());
};

TEST_F(JsonRpcOffLoopTest, LinesOnBothSidesOfTheThresholdAreHandledInArrivalOrder)
{
    std::vector<std::string> seen;
    int finished = 0;
    auto first = test::start(client->call(u"m"_s), &finished);
    auto second = test::start(client->call(u"m"_s), &finished);
    auto subscription = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &n) {
        seen.push_back(n.params->get<std::string>() + " after " + std::to_string(finished) + " calls");
    });
    // One chunk: a large response, a small notification, a small response, a large notification,
    // a small one; then a large notification in a chunk of its own.
    client->_onData(response(1, "a", 400000) + notification("small 1") + response(2, "b")
        + notification("large", 200000) + notification("small 2"));
    client->_onData(notification("large 2", 5000));
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 4; }, 60s));
    EXPECT_EQ(first->order, 1);
    EXPECT_EQ(second->order, 2);
    EXPECT_EQ(*first->value, Json("a"));
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "small 1 after 1 calls", "large after 2 calls", "small 2 after 2 calls", "large 2 after 2 calls"}));
    EXPECT_TRUE(log.matching(u"malformed"_s).isEmpty());
}

TEST_F(JsonRpcOffLoopTest, MalformedLargeLinesAreLoggedInTheirPlace)
{
    std::vector<std::string> seen;
    auto subscription = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &n) {
        seen.push_back(n.params->get<std::string>());
    });
    QByteArray broken = notification("x", 4000);
    broken[100] = '\xff'; // invalid UTF-8
    client->_onData(notification("before") + broken + notification("after"));
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }, 60s));
    EXPECT_EQ(seen, (std::vector<std::string> {"before", "after"}));
    EXPECT_EQ(log.matching(u"IPC malformed JSON"_s).size(), 1);
}

TEST_F(JsonRpcOffLoopTest, ATimeoutWhileTheAnswerIsParsedWinsAndTheAnswerIsIgnored)
{
    JsonRpcTimings timings = smallThreshold();
    timings.defaultTimeout = 20ms;
    client = std::make_unique<JsonRpcClient>(u"unused"_s, timings);
    JsonRpcClientProbe::markConnected(*client);
    // Parsing this takes far longer than the timeout, even in an optimised build.
    const QByteArray late = response(1, "late", 4 * 1024 * 1024) + notification("next");
    auto call = test::start(client->call(u"m"_s));
    std::vector<std::string> seen;
    auto subscription = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &n) {
        seen.push_back(n.params->get<std::string>());
    });
    client->_onData(late);
    QThread::msleep(40); // the deadline passes while the line is still being parsed
    ASSERT_TRUE(test::spinUntil([&] { return call->done; }, 60s));
    EXPECT_EQ(call->errorText(), u"TimeoutException after 0:00:00.020000: Request m timed out"_s);
    EXPECT_TRUE(seen.empty()); // still behind the large line
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 1; }, 60s));
    EXPECT_TRUE(log.lines().filter(u"[ipc]"_s).isEmpty()); // the late answer is ignored quietly
    EXPECT_TRUE(client->connected());
}

TEST_F(JsonRpcOffLoopTest, ClientGoingAwayOrDisconnectingWhileAParseRunsDropsItsResult)
{
    int notifications = 0;
    auto subscription
        = client->notifications(u"event.log"_s)->listen([&](const RpcNotification &) { ++notifications; });
    auto call = test::start(client->call(u"m"_s));
    client->_onData(response(1, "dropped", 1024 * 1024) + notification("dropped too"));
    test::await(client->disconnect());
    EXPECT_EQ(call->errorText(), u"Bad state: Disconnected"_s);
    ASSERT_TRUE(OffLoopRunner::waitForIdle(60000));
    test::spinFor(20ms);
    EXPECT_EQ(notifications, 0);

    // Destroyed with parses running (TearDown waits for them under the sanitizers).
    client = std::make_unique<JsonRpcClient>(u"unused"_s, smallThreshold());
    JsonRpcClientProbe::markConnected(*client);
    auto orphan = test::start(client->call(u"m"_s));
    client->_onData(response(1, "orphan", 1024 * 1024) + notification("orphan", 1024 * 1024));
    client.reset();
    EXPECT_EQ(orphan->errorText(), u"Bad state: Disconnected"_s);
}

} // namespace
