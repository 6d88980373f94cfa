// Real traffic through the reference core: loopback HTTP servers, curl as the client and
// microsocks as a SOCKS5 upstream.
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

// Only the inbound is shared; each test brings the outbounds and rules it is about.
Json mixedInbound(quint16 port)
{
    return Json {{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", port}};
}

QString proxyUrl(quint16 port)
{
    return u"http://127.0.0.1:"_s + QString::number(port);
}
QString serverUrl(const TestHttpServer &server)
{
    return u"http://127.0.0.1:"_s + QString::number(server.port()) + u"/"_s;
}

// curl's HTTP status for a GET through the proxy ("000" when the connection failed).
QByteArray statusThrough(quint16 proxyPort, const TestHttpServer &server)
{
    // The body goes to /dev/null, so the status written by -w is all that curl prints, and .second
    // is that output. For a plain http URL curl sends the request to the proxy itself, so a 502
    // seen here is the core's own answer.
    return runCurl(
        {u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"-x"_s, proxyUrl(proxyPort), serverUrl(server)})
        .second;
}

// The port is picked once per test, so that a test can start several configurations one after
// another and keep using the same proxy address.
class CoreProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(client.connect());
    }

    // Uses request so that the core's error can be shown on failure. An ASSERT leaves only this
    // helper, not the test that called it. The query at the end makes sure the core is running
    // before any traffic is sent.
    void startConfig(const Json &config)
    {
        const Json response
            = client.request("core.startWithContent", Json {{"content", config.dump()}, {"rule_set_proxy", ""}});
        ASSERT_FALSE(response.contains("error")) << response.dump();
        ASSERT_EQ(client.call("core.queryState"), "running");
    }

    TempHome home;
    CoreProcess core {home.filePath(u"core"_s)};
    LineClient client;
    quint16 port = freePort();
};

TEST_F(CoreProxyTest, HttpConnectAndSocksThroughTheMixedInboundWithExactTrafficTotals)
{
    startConfig(Json {{"inbounds", Json::array({mixedInbound(port)})},
        {"outbounds", Json::array({{{"type", "direct"}, {"tag", "direct"}}})}});
    TestHttpServer server;
    // Large enough that a transfer cut short or counted wrongly would show in the body size and in
    // the totals.
    server.bodySize = 300000;

    const QString target = serverUrl(server);
    const QStringList variants[] = {
        {u"-x"_s, proxyUrl(port), target}, // plain forwarding
        {u"-p"_s, u"-x"_s, proxyUrl(port), target}, // CONNECT tunnel
        {u"--socks5-hostname"_s, u"127.0.0.1:"_s + QString::number(port), target}, // SOCKS5, same port
    };
    for (const QStringList &args : variants) {
        const auto [code, body] = runCurl(args);
        EXPECT_EQ(code, 0) << args.join(u' ').toStdString();
        EXPECT_EQ(body.size(), 300000) << args.join(u' ').toStdString();
    }
    // One request for each variant: every one reached the server, and none was repeated.
    EXPECT_EQ(server.requests, 3);
    const auto opened = client.waitEvent("event.connEvent", [](const Json &p) { return p["type"] == "open"; });
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["host"], "127.0.0.1");
    EXPECT_EQ((*opened)["outbound"], "direct");
    EXPECT_TRUE(client.waitEvent("event.connEvent", [](const Json &p) { return p["type"] == "close"; }));
    // Totals are the bytes that crossed the proxy: all the server received and all it sent.
    auto traffic = client.waitEvent(
        "event.trafficUpdate", [&](const Json &p) { return p["down"] == server.bytesSent && p["connections"] == 0; },
        std::chrono::seconds(5));
    ASSERT_TRUE(traffic) << "server sent " << server.bytesSent;
    // The report matched above had no open connections and the full "down" count, so the totals
    // are final and "up" can be compared exactly. Both count headers as well as bodies.
    EXPECT_EQ((*traffic)["up"], server.bytesReceived);
    EXPECT_GT((*traffic)["started_at"].get<std::int64_t>(), 1700000000000);
}

TEST_F(CoreProxyTest, SocksOutboundThroughMicrosocksWithAndWithoutPassword)
{
    Microsocks open;
    Microsocks guarded(u"alice"_s, u"s3cret"_s);
    TestHttpServer server;
    struct Case {
        const char *name;
        Json outbound;
        QByteArray status;
    };
    // The last case is a protocol the core accepts in a configuration but cannot carry: the start
    // succeeds and only the connection fails. The two 502 cases also show that traffic meant for
    // "up" does not fall back to "direct", which is present in each configuration.
    const Case cases[] = {
        {"open", {{"type", "socks"}, {"tag", "up"}, {"server", "127.0.0.1"}, {"server_port", open.port()}}, "200"},
        {"password",
            {{"type", "socks"}, {"tag", "up"}, {"server", "127.0.0.1"}, {"server_port", guarded.port()},
                {"username", "alice"}, {"password", "s3cret"}},
            "200"},
        {"wrong password",
            {{"type", "socks"}, {"tag", "up"}, {"server", "127.0.0.1"}, {"server_port", guarded.port()},
                {"username", "alice"}, {"password", "nope"}},
            "502"},
        {"unsupported protocol",
            {{"type", "vmess"}, {"tag", "up"}, {"server", "127.0.0.1"}, {"server_port", 1}, {"uuid", "x"}}, "502"},
    };
    // Each pass replaces the running configuration on the same port, and "final" sends all traffic
    // to the outbound under test.
    for (const Case &c : cases) {
        startConfig(Json {{"inbounds", Json::array({mixedInbound(port)})},
            {"outbounds", Json::array({c.outbound, {{"type", "direct"}, {"tag", "direct"}}})},
            {"route", {{"final", "up"}}}});
        EXPECT_EQ(statusThrough(port, server), c.status) << c.name;
    }
    // Written for the last case. The client sees why the connection failed, while curl sees only
    // the 502.
    EXPECT_TRUE(client.waitEvent("event.log", [](const Json &p) {
        return p["level"] == 2 && p["message"].get<std::string>().find("not supported") != std::string::npos;
    }));
}

TEST_F(CoreProxyTest, SelectorModesAndRulesDecideNewConnections)
{
    TestHttpServer server;
    TestHttpServer other;
    // Two servers tell the rules apart: "other" matches the port rule and goes to "block", while
    // "server" matches no rule in the initial mode and falls through to the selector "pick".
    startConfig(Json {{"inbounds", Json::array({mixedInbound(port)})},
        {"outbounds",
            Json::array({{{"type", "selector"}, {"tag", "pick"}, {"outbounds", {"direct", "block"}}},
                {{"type", "direct"}, {"tag", "direct"}}, {{"type", "block"}, {"tag", "block"}}})},
        {"route",
            {{"rules",
                 Json::array({{{"port", other.port()}, {"outbound", "block"}},
                     {{"clash_mode", "Direct"}, {"outbound", "direct"}}})},
                {"final", "pick"}}}});

    EXPECT_EQ(statusThrough(port, server), "200");
    EXPECT_EQ(statusThrough(port, other), "502"); // the port rule
    client.call("core.selectProxy", Json {{"group_tag", "pick"}, {"outbound_tag", "block"}});
    // The same request gave 200 before the selection changed, so the choice is applied to new
    // connections without a restart.
    EXPECT_EQ(statusThrough(port, server), "502");
    client.call("core.setMode", Json {{"mode", "Direct"}});
    // The port rule stands first in the list and would block this server, yet Direct mode lets it
    // through.
    EXPECT_EQ(statusThrough(port, other), "200");
    client.call("core.setMode", Json {{"mode", "Global"}});
    EXPECT_EQ(statusThrough(port, server), "502"); // the first selector, now on block
    client.call("core.selectProxy", Json {{"group_tag", "pick"}, {"outbound_tag", "direct"}});
    // Global mode passes over the port rule as well: with "pick" back on "direct", even the
    // otherwise blocked server answers.
    EXPECT_EQ(statusThrough(port, other), "200");
}

TEST_F(CoreProxyTest, UrlTestPicksTheFasterUpstreamAndDelayTestsReport)
{
    TestHttpServer slow;
    // The test servers play the upstream proxies and answer with 204 themselves, so nothing in
    // this test has to listen at the URL's port 9. Their delays, 400 ms against 5 ms, settle which
    // one is faster.
    slow.actAsConnectProxy = true;
    slow.connectDelayMs = 400;
    slow.status = 204;
    TestHttpServer fast;
    fast.actAsConnectProxy = true;
    fast.connectDelayMs = 5;
    fast.status = 204;
    auto httpOut = [](const char *tag, quint16 p) {
        return Json {{"type", "http"}, {"tag", tag}, {"server", "127.0.0.1"}, {"server_port", p}};
    };
    startConfig(Json {{"inbounds", Json::array({mixedInbound(port)})},
        {"outbounds",
            Json::array({{{"type", "urltest"}, {"tag", "auto"}, {"outbounds", {"slow", "fast", "vm"}},
                             {"url", "http://127.0.0.1:9/generate_204"}, {"interval", "1s"}},
                httpOut("slow", slow.port()), httpOut("fast", fast.port()),
                {{"type", "vmess"}, {"tag", "vm"}, {"server", "127.0.0.1"}, {"server_port", 9}}})}});

    const auto round = client.waitEvent("event.urlTest", {}, std::chrono::seconds(10));
    ASSERT_TRUE(round);
    EXPECT_EQ((*round)["tag"], "auto");
    EXPECT_TRUE(client.waitEvent("event.urlTest", {}, std::chrono::seconds(5))); // the interval's next round
    // Items keep the configuration's order: slow is 0, fast is 1, vm is 2.
    const Json group = client.call("core.queryProxies")[0];
    EXPECT_EQ(group["selectable"], false);
    EXPECT_EQ(group["selected"], "fast");
    EXPECT_LT(group["items"][1]["delay"].get<int>(), group["items"][0]["delay"].get<int>());
    // A member whose test failed has no delay: listed by delay, it comes after the measured ones.
    EXPECT_FALSE(group["items"][2].contains("delay"));

    const Json delays = client.call(
        "core.testGroupDelay", Json {{"group_tag", "auto"}, {"timeout_ms", 3000}}, std::chrono::seconds(30));
    // The slow server waits 400 ms before it answers, so a smaller figure would mean that wait was
    // not measured. The timeout of 3000 ms leaves ample room for it.
    EXPECT_GE(delays["slow"].get<int>(), 400);
    EXPECT_GE(delays["fast"].get<int>(), 1);
    EXPECT_LT(delays["fast"].get<int>(), 400);
    EXPECT_FALSE(delays.contains("vm"));
    const auto event = client.waitEvent("event.urlTest");
    ASSERT_TRUE(event);
    // The event agrees with the answer: a member that failed is left out, not listed with a
    // special value.
    EXPECT_FALSE((*event)["delays"].contains("vm"));

    const Json one
        = client.call("core.testDelay", Json {{"tag", "fast"}, {"timeout_ms", 3000}}, std::chrono::seconds(30));
    EXPECT_GE(one["delay"].get<int>(), 1);
    // 100 ms is below the server's 400 ms, so the test must time out. For a single outbound that
    // is a normal result with delay -1, not an error response.
    const Json timedOut
        = client.call("core.testDelay", Json {{"tag", "slow"}, {"timeout_ms", 100}}, std::chrono::seconds(30));
    EXPECT_EQ(timedOut["delay"], -1);
    // The group itself tests through its current member.
    EXPECT_GE(client.call("core.testDelay", Json {{"tag", "auto"}})["delay"].get<int>(), 1);

    // A member that stops answering loses its delay with its first failed test.
    fast.connectDelayMs = 20000;
    // The server now waits 20 seconds against a timeout of 100 ms, so this test cannot succeed.
    const Json failed
        = client.call("core.testDelay", Json {{"tag", "fast"}, {"timeout_ms", 100}}, std::chrono::seconds(30));
    EXPECT_EQ(failed["delay"], -1);
    // Item 1 is "fast", which had a measured delay before; the failure removes the member entirely
    // instead of storing -1 in the group.
    EXPECT_FALSE(client.call("core.queryProxies")[0]["items"][1].contains("delay"));
}

} // namespace
