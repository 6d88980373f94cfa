// Configuration checks and routing of the reference core (pure parts).
#include "refcore/config.h"
#include "refcore/router.h"

#include <gtest/gtest.h>

using namespace quorvane::refcore;

namespace {

TEST(CoreConfigCheck, NamesThePathOfTheFirstProblem)
{
    const std::pair<const char *, const char *> cases[] = {
        {R"({"outbounds":[{"type":"direct","tag":"a"},{"type":"direct","tag":"b"},{"type":"block","tag":"c"},{"type":"foo","tag":"d"}]})",
            R"(outbounds[3]: unknown outbound type "foo")"},
        {R"({"inbounds":[{"type":"carrier-pigeon","listen_port":1}]})",
            R"(inbounds[0]: unknown inbound type "carrier-pigeon")"},
        {R"({"outbounds":[{"type":"direct","tag":"a"},{"type":"block","tag":"a"}]})",
            R"(outbounds[1]: duplicate tag "a")"},
        {R"({"inbounds":[{"type":"mixed","tag":"x","listen_port":1},{"type":"socks","tag":"x","listen_port":2}]})",
            R"(inbounds[1]: duplicate tag "x")"},
        {R"({"outbounds":[{"type":"selector","tag":"s","outbounds":["a","ghost"]},{"type":"direct","tag":"a"}]})",
            R"(outbounds[0].outbounds[1]: unknown outbound "ghost")"},
        {R"({"outbounds":[{"type":"selector","tag":"s","outbounds":["a"],"default":"b"},{"type":"direct","tag":"a"},{"type":"direct","tag":"b"}]})",
            R"(outbounds[0].default: default "b" is not a member)"},
        {R"({"outbounds":[{"type":"direct","tag":"a"}],"route":{"final":"nowhere"}})",
            R"(route.final: unknown outbound "nowhere")"},
        {R"({"outbounds":[{"type":"direct","tag":"a"}],"route":{"rules":[{"domain":"x.com","outbound":"gone"}]}})",
            R"(route.rules[0].outbound: unknown outbound "gone")"},
        {R"({"inbounds":[{"type":"mixed","listen_port":0}]})", "inbounds[0].listen_port: port 0 out of range 1-65535"},
        {R"({"inbounds":[{"type":"mixed","listen_port":65536}]})",
            "inbounds[0].listen_port: port 65536 out of range 1-65535"},
        {R"({"outbounds":[{"type":"socks","tag":"s","server":"h","server_port":70000}]})",
            "outbounds[0].server_port: port 70000 out of range 1-65535"},
        {R"({"inbounds":[{"type":"mixed","tag":"m"}]})", "inbounds[0]: mixed inbound without listen_port"},
        {R"({"outbounds":[{"type":"urltest","tag":"u","outbounds":["a"],"interval":"often"},{"type":"direct","tag":"a"}]})",
            R"(outbounds[0].interval: expected a duration such as "3m")"},
        {R"({"log":{"level":"loud"}})", R"(log.level: unknown log level "loud")"},
        {R"([1])", "configuration: expected a JSON object"},
    };
    for (const auto &[config, expected] : cases)
        EXPECT_EQ(checkConfig(config), expected) << config;
    EXPECT_EQ(checkConfig("{\"outbounds\":[").rfind("invalid JSON: ", 0), 0u);
}

TEST(CoreConfigCheck, AcceptsWhatTheAppSendsIncludingUnservedTypes)
{
    const char *config = R"({
      "log":{"level":"warn","timestamp":true},
      "dns":{"strategy":"ipv4_only"},
      "inbounds":[{"type":"direct","tag":"dns-in"},
                  {"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":7890,"set_system_proxy":true},
                  {"type":"tun","tag":"tun-in","auto_route":true,"stack":"mixed"}],
      "outbounds":[{"type":"selector","tag":"proxy","outbounds":["auto","hk"]},
                   {"type":"urltest","tag":"auto","outbounds":["hk"],"interval":"1m30s","tolerance":80},
                   {"type":"vmess","tag":"hk","server":"hk.example","server_port":443,"uuid":"u"},
                   {"type":"direct","tag":"direct"}],
      "route":{"rules":[{"action":"sniff"},{"rule_set":["geosite-cn"],"outbound":"direct"},
                        {"clash_mode":"Direct","outbound":"direct"}],"final":"proxy"},
      "experimental":{"clash_api":{"external_controller":"127.0.0.1:9090","default_mode":"rule"},"cache_file":{"enabled":true}}
    })";
    ASSERT_EQ(checkConfig(config), "");
    const CoreConfig parsed = parseConfig(config);
    EXPECT_EQ(parsed.logLevel, 3);
    EXPECT_EQ(parsed.defaultMode, "Rule");
    EXPECT_EQ(parsed.outbounds[1].intervalMs, 90000);
    EXPECT_EQ(parsed.outbounds[1].toleranceMs, 80);
    EXPECT_TRUE(parsed.rules[1].unsupported);
}

TEST(CoreRouter, ModesRulesAndGroupsPickTheOutbound)
{
    const CoreConfig config = parseConfig(R"({
      "outbounds":[{"type":"selector","tag":"proxy","outbounds":["a","b"]},
                   {"type":"selector","tag":"GLOBAL","outbounds":["b","a"]},
                   {"type":"urltest","tag":"auto","outbounds":["b","a"]},
                   {"type":"socks","tag":"a","server":"127.0.0.1","server_port":1},
                   {"type":"http","tag":"b","server":"127.0.0.1","server_port":2},
                   {"type":"direct","tag":"direct"},{"type":"block","tag":"block"}],
      "route":{"rules":[{"domain":"exact.test","outbound":"block"},
                        {"domain_suffix":"corp.test","outbound":"direct"},
                        {"domain_suffix":".dot.test","outbound":"block"},
                        {"domain_keyword":"ads","outbound":"block"},
                        {"ip_cidr":["10.0.0.0/8","fd00::/8"],"outbound":"direct"},
                        {"port":[25,465],"outbound":"block"},
                        {"clash_mode":"Global","domain":"never.test","outbound":"block"},
                        {"rule_set":"geoip-cn","outbound":"block"},
                        {"action":"reject","domain":"reject.test"},
                        {"domain":"auto.test","outbound":"auto"}],
                "final":"proxy"}})");
    Router router(config);
    struct Case {
        const char *host;
        int port;
        const char *mode;
        const char *tag;
    };
    const Case cases[] = {
        {"exact.test", 80, "Rule", "block"}, {"EXACT.test", 80, "Rule", "block"},
        {"sub.exact.test", 80, "Rule", "a"}, // domain is exact
        {"corp.test", 80, "Rule", "direct"}, {"a.corp.test", 80, "Rule", "direct"},
        {"notcorp.test", 80, "Rule", "a"}, // suffix without a dot matches whole labels only
        {"dot.test", 80, "Rule", "a"}, {"x.dot.test", 80, "Rule", "block"}, {"my-ads-host.test", 80, "Rule", "block"},
        {"10.1.2.3", 80, "Rule", "direct"}, {"fd00::1", 80, "Rule", "direct"}, {"11.1.2.3", 80, "Rule", "a"},
        {"mail.test", 25, "Rule", "block"}, {"never.test", 80, "Rule", "a"}, // its clash_mode is Global
        {"reject.test", 80, "Rule", "block"}, {"auto.test", 80, "Rule", "b"}, // urltest starts on its first member
        {"exact.test", 80, "Direct", "direct"},
        {"anything.test", 80, "Global", "b"}, // the GLOBAL group, not the first selector
    };
    for (const Case &c : cases)
        EXPECT_EQ(router.route(c.host, c.port, c.mode).tag, c.tag) << c.host << " " << c.mode;

    router.setCurrent("proxy", "b");
    EXPECT_EQ(router.route("other.test", 443, "Rule").tag, "b");
    router.setCurrent("auto", "a");
    EXPECT_EQ(router.route("auto.test", 80, "Rule").tag, "a");
}

TEST(CoreRouter, GlobalFallsBackToTheFirstSelectorAndCyclesEndInBlock)
{
    const CoreConfig config = parseConfig(R"({
      "outbounds":[{"type":"selector","tag":"one","outbounds":["two"]},
                   {"type":"selector","tag":"two","outbounds":["one"]},
                   {"type":"selector","tag":"pick","outbounds":["direct"]},
                   {"type":"direct","tag":"direct"}],
      "route":{"final":"pick"}})");
    Router router(config);
    EXPECT_EQ(router.route("x.test", 80, "Global").tag, "block"); // "one" loops through "two"
    EXPECT_EQ(router.route("x.test", 80, "Rule").tag, "direct");
}

} // namespace
