// The reference core's pipe protocol, driven as a process with a line-based client.
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

// The smallest configuration these tests start: a mixed inbound on loopback and a selector "proxy"
// over "direct" and "block". The order of entries matters, because tests reach in by index:
// inbounds[0] for the listening port and items[1] for "block". No member is named as default, and
// the tests expect "direct", the first one listed, to be selected.
Json mixedConfig(quint16 port)
{
    return Json {{"log", {{"level", "info"}}},
        {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "in"}, {"listen", "127.0.0.1"}, {"listen_port", port}}})},
        {"outbounds",
            Json::array({{{"type", "selector"}, {"tag", "proxy"}, {"outbounds", {"direct", "block"}}},
                {{"type", "direct"}, {"tag", "direct"}}, {{"type", "block"}, {"tag", "block"}}})}};
}

// The configuration travels as a string inside the JSON parameters, so it is serialised here and
// escaped once more when the whole request is written.
Json startParams(const Json &config)
{
    return Json {{"content", config.dump()}, {"rule_set_proxy", ""}};
}

// Gives each test its own core process and one connected client. The members depend on each other
// in declaration order: the core works in a folder below home, so home has to be built first and,
// as destruction runs in reverse, go last.
class CoreProtocolTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can use
    // the core and the client without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(client.connect());
    }

    TempHome home;
    CoreProcess core {home.filePath(u"core"_s)};
    LineClient client;
};

TEST_F(CoreProtocolTest, BadLinesGetErrorsAndThePipeStaysOpen)
{
    struct Case {
        QByteArray line;
        int code;
    };
    // The codes are those of JSON-RPC 2.0: -32700 for a line that is not JSON, -32600 for JSON
    // that is not a valid request, -32601 for an unknown method and -32602 for bad parameters. The
    // last two groups differ in depth: "params":3 already breaks the request's shape, while
    // {"content":1} is a valid request that the method itself refuses.
    const Case cases[] = {
        {"not json", -32700},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.queryState\",\"id\":1", -32700},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"id\":\"\xff\xfe\"}", -32700}, // invalid UTF-8
        {"[1,2]", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":5}", -32600},
        {"{\"jsonrpc\":\"1.0\",\"method\":\"core.queryState\",\"id\":6}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.queryState\",\"params\":3,\"id\":7}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.nothing\",\"id\":8}", -32601},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.checkConfig\",\"id\":9}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.checkConfig\",\"params\":{\"content\":1},\"id\":10}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.setMode\",\"params\":{\"mode\":\"Sideways\"},\"id\":11}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"core.testDelay\",\"params\":{\"tag\":\"x\",\"timeout_ms\":\"soon\"},\"id\":"
         "12}",
            -32602},
    };
    for (const Case &c : cases) {
        client.sendRaw(c.line + "\n");
        std::optional<Json> response;
        // The answer is found by its "error" member and not by id, since lines such as "not json"
        // or "[1,2]" have no id to match. Other messages that arrive meanwhile stay in the list.
        ASSERT_TRUE(spinUntil([&] {
            for (auto it = client.messages().begin(); it != client.messages().end(); ++it) {
                if (it->contains("error")) {
                    response = *it;
                    // Erasing keeps this error from being taken for the answer to the next line.
                    // It also invalidates the iterator, so the search has to end here.
                    client.messages().erase(it);
                    return true;
                }
            }
            return false;
        })) << c.line.toStdString();
        EXPECT_EQ((*response)["error"]["code"], c.code) << c.line.toStdString() << " -> " << response->dump();
        EXPECT_TRUE(client.connected());
    }
    // Empty lines are skipped; a request without id runs without an answer; the pipe still works.
    client.sendRaw("\n\n{\"jsonrpc\":\"2.0\",\"method\":\"core.setMode\",\"params\":{\"mode\":\"Direct\"}}\n");
    // With no id there is no response to wait for; the event is the sign that the call ran.
    EXPECT_TRUE(client.waitEvent("event.modeUpdate").has_value());
    EXPECT_EQ(client.call("core.queryState"), "created");
    EXPECT_EQ(client.call("core.queryMode")["current"], "Direct");
}

TEST_F(CoreProtocolTest, StartStopStateMachineAndEventsReachEveryClient)
{
    // Connected before the start, so that it sees every state change although it never asks for
    // one.
    LineClient second;
    ASSERT_TRUE(second.connect());
    EXPECT_EQ(client.call("core.queryState"), "created");
    EXPECT_EQ(client.call("core.getVersion")["version"].get<std::string>().empty(), false);

    const quint16 port = freePort();
    EXPECT_EQ(client.call("core.startWithContent", startParams(mixedConfig(port))), nullptr);
    for (LineClient *c : {&client, &second}) {
        ASSERT_TRUE(c->waitEvent("event.stateUpdate", [](const Json &p) { return p["state"] == "starting"; }));
        ASSERT_TRUE(c->waitEvent("event.stateUpdate", [](const Json &p) { return p["state"] == "running"; }));
    }
    EXPECT_EQ(client.call("core.queryState"), "running");

    auto traffic = second.waitEvent("event.trafficUpdate", {}, std::chrono::seconds(3));
    ASSERT_TRUE(traffic);
    // A missing key fails here too: operator[] on a mutable Json object adds it as null, which is
    // not an integer.
    for (const char *key : {"up", "down", "memory", "connections", "started_at"})
        EXPECT_TRUE((*traffic)[key].is_number_integer()) << key;
    EXPECT_GT((*traffic)["memory"].get<std::int64_t>(), 0);

    const Json proxies = client.call("core.queryProxies");
    ASSERT_TRUE(proxies.is_array());
    // Only the selector counts as a group; "direct" and "block" show up as its items and have no
    // entry of their own.
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0]["tag"], "proxy");
    EXPECT_EQ(proxies[0]["selectable"], true);
    EXPECT_EQ(proxies[0]["selected"], "direct");
    // Comparing the whole object also proves that an untested member has no "delay". The extra
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(proxies[0]["items"][1], (Json {{"tag", "block"}, {"type", "block"}}));

    client.call("core.selectProxy", Json {{"group_tag", "proxy"}, {"outbound_tag", "block"}});
    EXPECT_EQ(client.call("core.queryProxies")[0]["selected"], "block");
    // An unknown member is well-formed input that cannot be carried out, hence -32000 and not
    // -32602. The test uses request here because it gives the whole response, where call gives
    // only the result.
    EXPECT_EQ(
        client.request("core.selectProxy", Json {{"group_tag", "proxy"}, {"outbound_tag", "nope"}})["error"]["code"],
        -32000);

    // The mode is sent in lower case and comes back as "Global", the spelling listed in "modes".
    client.call("core.setMode", Json {{"mode", "global"}});
    EXPECT_EQ(second.waitEvent("event.modeUpdate").value()["mode"], "Global");
    EXPECT_EQ(client.call("core.queryMode")["modes"], Json::array({"Rule", "Global", "Direct"}));

    // Stopping ends in "initialized", not in the "created" of a core that was never started, and
    // the group list is then an empty array, not an error.
    client.call("core.stop");
    ASSERT_TRUE(second.waitEvent("event.stateUpdate", [](const Json &p) { return p["state"] == "stopping"; }));
    ASSERT_TRUE(second.waitEvent("event.stateUpdate", [](const Json &p) { return p["state"] == "initialized"; }));
    EXPECT_EQ(client.call("core.queryProxies"), Json::array());
}

TEST_F(CoreProtocolTest, AFailedStartKeepsThePreviousConfigurationRunning)
{
    const quint16 port = freePort();
    client.call("core.startWithContent", startParams(mixedConfig(port)));
    ASSERT_TRUE(client.waitEvent("event.stateUpdate", [](const Json &p) { return p["state"] == "running"; }));

    // Invalid, a TUN inbound whose address cannot work (checked before any device is made: this
    // test runs in the machine's own network), and a port that is taken by someone else.
    QTcpServer squatter;
    // Port 0 lets the system choose a free port. The squatter goes on listening until the test
    // ends, so the third configuration cannot bind it.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    Json tun = mixedConfig(port);
    tun["inbounds"].push_back(Json {{"type", "tun"}, {"tag", "tun-in"}, {"address", Json::array({"172.18.0.1/32"})}});
    const Json bad[] = {
        Json {{"outbounds", Json::array({{{"type", "foo"}, {"tag", "x"}}})}}, tun, mixedConfig(squatter.serverPort())};
    // Matched to bad by index. Each text is only a fragment of the message, so the words around it
    // may change.
    const char *expected[] = {"unknown outbound type", "leaves no second address in the subnet", "start failed"};
    for (int i = 0; i < 3; ++i) {
        const Json response = client.request("core.startWithContent", startParams(bad[i]));
        ASSERT_TRUE(response.contains("error")) << i;
        EXPECT_NE(response["error"]["message"].get<std::string>().find(expected[i]), std::string::npos)
            << response.dump();
        // Checked after each failure, so that a start which took the old configuration down is
        // caught at the case that did it.
        EXPECT_EQ(client.call("core.queryState"), "running");
    }
    // The old inbound still proxies.
    TestHttpServer server;
    // The state alone could be stale; a request through the first configuration's port shows that
    // its listener still works.
    const auto [code, body] = runCurl({u"-x"_s, u"http://127.0.0.1:"_s + QString::number(port),
        u"http://127.0.0.1:"_s + QString::number(server.port()) + u"/"_s});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(body, "xx");
}

TEST_F(CoreProtocolTest, LogRecordsFollowTheConfigurationsLevel)
{
    // Recognises the record that a listener writes when it opens, at info level.
    auto started
        = [](const Json &p) { return p["message"].get<std::string>().find("tcp server started") != std::string::npos; };
    Json quiet = mixedConfig(freePort());
    quiet["log"]["level"] = "warn";
    client.call("core.startWithContent", startParams(quiet));
    // Replaces the running configuration without a stop in between. "debug" is more verbose than
    // "info", so the listener's record passes.
    Json chatty = mixedConfig(freePort());
    chatty["log"]["level"] = "debug";
    client.call("core.startWithContent", startParams(chatty));
    // Only the second start reports its listener (level 4, info); nothing of the first came through.
    const auto record = client.waitEvent("event.log", started);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["level"], 4);
    // Finding the second configuration's port in the text ties the record to the second start.
    EXPECT_NE(
        (*record)["message"].get<std::string>().find(std::to_string(chatty["inbounds"][0]["listen_port"].get<int>())),
        std::string::npos);
    // Absence can only be shown by waiting, so a passing run spends the full 300 ms here; the
    // limit is kept short for that reason.
    EXPECT_FALSE(client.waitEvent("event.log", started, std::chrono::milliseconds(300)));
}

TEST_F(CoreProtocolTest, CheckConfigAndConvertAnswerShapes)
{
    // A rejected configuration is not a failed request: checkConfig answers with a result whose
    // "error" member holds the message. A failed core.convert, further down, comes back as a
    // JSON-RPC error.
    EXPECT_EQ(client.call("core.checkConfig", Json {{"content", mixedConfig(1080).dump()}})["error"], "");
    Json tun = mixedConfig(1080);
    tun["inbounds"].push_back(Json {{"type", "tun"}, {"tag", "tun-in"}, {"address", Json::array({"172.18.0.1/30"})}});
    EXPECT_EQ(client.call("core.checkConfig", Json {{"content", tun.dump()}})["error"], "");
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text; the parser's details after it are left open.
    EXPECT_EQ(
        client.call("core.checkConfig", Json {{"content", "{"}})["error"].get<std::string>().rfind("invalid JSON", 0),
        0u);

    const std::string links = "trojan://secret@example.com:443?sni=example.com#T1\nsocks://127.0.0.1:1080#S1\n";
    const Json converted = client.call("core.convert", Json {{"content", links}});
    // The converted configuration is itself a string in the result, so it needs a second parse.
    // The two groups come first in its outbounds.
    const Json config = Json::parse(converted["json"].get<std::string>());
    EXPECT_EQ(config["outbounds"][0]["tag"], "proxy");
    EXPECT_EQ(config["outbounds"][1]["tag"], "auto");
    EXPECT_EQ(client.call("core.checkConfig", Json {{"content", converted["json"]}})["error"], "");
    // The same text again, now without the answer the conversion left: still valid.
    EXPECT_EQ(client.call("core.checkConfig", Json {{"content", converted["json"]}})["error"], "");
    // A fresh answer made invalid by one member is refused although a near twin is kept.
    std::string altered = client.call("core.convert", Json {{"content", links}})["json"].get<std::string>();
    // The search depends on the converter's layout, with one space after the colon. The check
    // after it matters, because replace would throw on npos.
    const std::size_t member = altered.find("\"default\": \"auto\"");
    ASSERT_NE(member, std::string::npos);
    // Both texts are 17 characters long: 9 for "default" with its quotes, 2 for the colon and
    // space, 6 for the quoted value. The altered text therefore keeps its length and differs only
    // in the name.
    altered.replace(member, 17, "\"default\": \"none\"");
    EXPECT_NE(client.call("core.checkConfig", Json {{"content", altered}})["error"].get<std::string>().find(
                  "default \"none\" is not a member"),
        std::string::npos);

    const Json failed = client.request("core.convert", Json {{"content", "hello world"}});
    EXPECT_EQ(failed["error"]["code"], -32000);
}

TEST_F(CoreProtocolTest, LargeConversionsLeaveThePipeAnswering)
{
    // 20,000 aliases of one proxy: each gets its own tag, and a request sent after the conversion
    // is answered while it runs.
    std::string aliases = "proxies:\n  - &p {name: node, type: http, server: s.example, port: 8080}\n";
    // Counting from 1 adds 19,999 aliases to the anchored entry, 20,000 proxies in all.
    for (int i = 1; i < 20000; ++i)
        aliases += "  - *p\n";
    const Json convert
        = {{"jsonrpc", "2.0"}, {"method", "core.convert"}, {"params", {{"content", aliases}}}, {"id", "convert"}};
    const Json state = {{"jsonrpc", "2.0"}, {"method", "core.queryState"}, {"id", "state"}};
    // Both requests go out in one write, the conversion first, so a core that handled them
    // strictly in turn would answer "state" last.
    client.sendRaw(QByteArray::fromStdString(convert.dump() + "\n" + state.dump() + "\n"));
    const auto answered = client.waitResponse("state", std::chrono::seconds(10));
    EXPECT_TRUE(answered && (*answered)["result"] == "created");
    // Looks through what arrived while waiting for "state". Events have no id, so value() supplies
    // null for them.
    const bool convertedFirst = std::any_of(client.messages().begin(), client.messages().end(),
        [](const Json &message) { return message.value("id", Json()) == "convert"; });
    EXPECT_FALSE(convertedFirst) << "core.queryState waited for the conversion";
    // After a timeout the empty object makes the next check fail with a message, where an empty
    // optional could not be read.
    const Json converted = client.waitResponse("convert", std::chrono::seconds(120)).value_or(Json::object());
    ASSERT_TRUE(converted.contains("result")) << converted.dump().substr(0, 300);
    const Json config = Json::parse(converted["result"]["json"].get<std::string>());
    ASSERT_EQ(config["outbounds"][1]["outbounds"].size(), 20000u);
    // Index 19999 is the 20,000th proxy, and its suffix is that position.
    EXPECT_EQ(config["outbounds"][1]["outbounds"][19999], "node (20000)");

    // 1,000 groups that each list one 3,000-name alias: refused with the bound it passed, and
    // the core goes on answering.
    std::string bomb = "proxies:\n  - {name: p, type: http, server: s, port: 1}\nlists:\n  - &m [p";
    for (int i = 1; i < 3000; ++i)
        bomb += ", p";
    bomb += "]\nproxy-groups:\n";
    // Each *m stands for 3,000 names, so a few bytes per group would expand to 3,000,000 members.
    // The bound of 500,000 is passed at the 167th group: 166 groups make 498,000, one more makes
    // 501,000.
    for (int i = 0; i < 1000; ++i)
        bomb += "  - {name: g" + std::to_string(i) + ", type: select, proxies: *m}\n";
    const Json refused = client.request("core.convert", Json {{"content", bomb}}, std::chrono::seconds(60));
    EXPECT_EQ(refused["error"]["code"], -32000);
    EXPECT_EQ(refused["error"]["message"], "convert: clash: proxy groups list more than 500000 members in all");
    EXPECT_EQ(client.call("core.queryState"), "created");
}

// Does without the fixture, because the abandoned socket file has to exist before the first core
// starts.
TEST(CoreProcessTest, SecondInstanceStaleSocketAndSignals)
{
    TempHome home;
    const QString pipe = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/quorvane.sock"_s;
    // A stale socket file (bound, then abandoned as a crash would) is replaced.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = pipe.toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        // bind creates the socket file and close leaves it behind. Nothing ever listened on it, so
        // the file exists but no connection to it can succeed.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(pipe));
    }
    CoreProcess first(home.filePath(u"core"_s));
    ASSERT_TRUE(first.start());

    // Has a folder of its own but shares XDG_RUNTIME_DIR, so the socket is what the two instances
    // compete for.
    CoreProcess second(home.filePath(u"core2"_s));
    QProcess &p = second.process();
    second.start();
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    EXPECT_EQ(p.exitCode(), 1);

    // Connecting only after the second instance has quit shows that it left the first one's socket
    // in place.
    LineClient client;
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.call("core.queryState"), "created");
    EXPECT_EQ(first.terminate(), 0);
    EXPECT_TRUE(spinUntil([&] { return !client.connected(); }));
}

TEST(CoreProcessTest, ServesUnderItsHeapSettingsAsTheSameProcessAndName)
{
    TempHome home;
    // Has to happen before the start, as the child inherits this environment. With the variable
    // unset, the core is expected to record "-" as the value to put back.
    qunsetenv("GLIBC_TUNABLES");
    CoreProcess core(home.filePath(u"core"_s));
    ASSERT_TRUE(core.start());
    const QString proc = u"/proc/"_s + QString::number(core.process().processId());
    // The process started itself once more: the same pid (which signals reach) and name.
    QFile comm(proc + u"/comm"_s);
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    // The kernel cuts this name to 15 characters; "quorvane-core" has 13 and fits. The file ends
    // in a line feed, hence trimmed().
    EXPECT_EQ(comm.readAll().trimmed(), "quorvane-core");
    // The environment of its second start carries the heap settings and what to put back.
    QFile environment(proc + u"/environ"_s);
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    // Entries in environ are separated by NUL bytes, not by line feeds.
    const QList<QByteArray> variables = environment.readAll().split('\0');
    EXPECT_TRUE(variables.contains("QUORVANE_CORE_TUNABLES_BEFORE=-"));
    EXPECT_TRUE(std::any_of(variables.begin(), variables.end(),
        [](const QByteArray &v) { return v.startsWith("GLIBC_TUNABLES=glibc.malloc.hugetlb=1"); }));

    LineClient client;
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.call("core.queryState"), "created");
    EXPECT_EQ(core.terminate(), 0);
}

} // namespace

namespace {

TEST(CoreCommandLineTest, VersionUsageAndServiceWithoutSystemd)
{
    struct Case {
        QStringList args;
        int code;
        const char *output;
    };
    const bool systemd = QFile::exists(u"/run/systemd/system"_s);
    // These cases touch no service, so they run before the skip below and are checked on machines
    // with systemd too. Exit code 2 stands for a wrong command line.
    const Case cases[] = {
        {{u"--version"_s}, 0, "quorvane-core "},
        {{}, 2, "usage: quorvane-core"},
        {{u"ipc"_s}, 2, "usage: quorvane-core"},
        {{u"service"_s, u"frobnicate"_s}, 2, "usage: quorvane-core"},
    };
    for (const Case &c : cases) {
        QProcess process;
        process.start(QStringLiteral(QUORVANE_BIN_DIR "/quorvane-core"), c.args);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), c.code) << c.args.join(u' ').toStdString();
        // Both streams are joined, so the test does not fix which one carries the text.
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
    }
    if (systemd)
        GTEST_SKIP() << "systemd runs here; installing a real unit is not a test's business";
    for (const QString &verb : {u"install"_s, u"uninstall"_s}) {
        QProcess process;
        process.start(QStringLiteral(QUORVANE_BIN_DIR "/quorvane-core"), {u"service"_s, verb});
        ASSERT_TRUE(process.waitForFinished(10000));
        // The arguments are valid here but the action cannot be done, so the code is 1 and not the
        // 2 of a usage error.
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("systemd is not running")) << verb.toStdString();
    }
}

} // namespace
