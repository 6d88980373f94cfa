// The fake core as its own process, for the core link benchmarks: it answers "core.queryState",
// serves a 1 MiB "core.queryProxies" answer (50 groups of 200 members), answers delay tests and
// switches, and on "bench.flood"
// sends "count" notifications of "method" with "params" to connection "connection" before
// answering.
#include "support/fake_core.h"

#include <QCoreApplication>

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace quorvane;
using namespace Qt::StringLiterals;
using test::FakeCore;

namespace {

Json proxiesAnswer()
{
    Json groups = Json::array();
    for (int g = 0; g < 50; ++g) {
        Json items = Json::array();
        for (int m = 0; m < 200; ++m) {
            const std::string tag = "node-" + std::to_string(g) + "-" + std::to_string(m)
                + " 香港 Premium IEPL relay | BGP x2 | 0.5x rate | IPv6";
            items.push_back(
                {{"tag", tag}, {"type", m % 3 ? "shadowsocks" : "vmess"}, {"delay", 40 + (g * 7 + m) % 400}});
        }
        groups.push_back({{"tag", "group-" + std::to_string(g)}, {"type", g % 2 ? "urltest" : "selector"},
            {"selectable", g % 2 == 0},
            {"selected", "node-" + std::to_string(g) + "-0 香港 Premium IEPL relay | BGP x2 | 0.5x rate | IPv6"},
            {"items", std::move(items)}});
    }
    return groups;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeCore core;
    if (!core.isListening())
        return 1;
    core.answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
    const Json proxies = proxiesAnswer();
    std::fprintf(stderr, "core.queryProxies answer: %zu bytes\n", toCompactJson(proxies).size());
    core.answer(u"core.queryProxies"_s, FakeCore::Reply::result(proxies));
    core.answer(u"bench.flood"_s, [&core](const Json &request) {
        const Json &params = request["params"];
        const QString method = toQString(params["method"].get<std::string>());
        const int count = params["count"].get<int>();
        const int connection = params["connection"].get<int>();
        for (int i = 0; i < count; ++i)
            core.notify(method, params["params"], connection);
        return FakeCore::Reply::result(count);
    });
    core.answer(u"bench.quit"_s, [&app](const Json &) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return FakeCore::Reply::result(nullptr);
    });
    // Conversion stand-in: one socks outbound per "  - " list item of the text, so the answer
    // grows with the subscription; every configuration is valid.
    core.answer(u"core.convert"_s, [](const Json &request) {
        const std::string &content = request["params"]["content"].get_ref<const std::string &>();
        Json outbounds = Json::array();
        for (std::size_t at = content.find("\n  - "); at != std::string::npos; at = content.find("\n  - ", at + 1)) {
            outbounds.push_back({{"type", "socks"}, {"tag", "node-" + std::to_string(outbounds.size())},
                {"server", "127.0.0.1"}, {"server_port", 1080}});
        }
        return FakeCore::Reply::result(Json {{"json", toCompactJson(Json {{"outbounds", std::move(outbounds)}})}});
    });
    core.answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
    // Delay tests and switches for the proxies page figures: a single test answers after 400 ms
    // with a delay taken from the tag; a group test after 400 ms with no delays.
    core.answer(u"core.testDelay"_s, [](const Json &request) {
        const std::string &tag = request["params"]["tag"].get_ref<const std::string &>();
        return FakeCore::Reply::result(Json {{"delay", 40 + std::hash<std::string> {}(tag) % 1400}})
            .after(std::chrono::milliseconds(400));
    });
    core.answer(
        u"core.testGroupDelay"_s, FakeCore::Reply::result(Json::object()).after(std::chrono::milliseconds(400)));
    core.answer(u"core.selectProxy"_s, FakeCore::Reply::result(nullptr));
    // Requests are recorded by the fake core; a long benchmark must not keep them all.
    QTimer trim;
    QObject::connect(&trim, &QTimer::timeout, &core, [&core] { core.clearRequests(); });
    trim.start(100);
    return app.exec();
}
