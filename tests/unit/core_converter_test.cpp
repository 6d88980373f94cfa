// Conversion of Clash YAML and share links into sing-box configurations.
#include "refcore/config.h"
#include "refcore/converter.h"
#include "refcore/yaml_reader.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace quorvane::refcore;

namespace {

const Json *outbound(const Json &config, const std::string &tag)
{
    for (const Json &out : config["outbounds"]) {
        if (out["tag"] == tag)
            return &out;
    }
    return nullptr;
}

TEST(CoreConverter, ClashYamlBecomesACompleteConfiguration)
{
    const std::string yaml = R"(
proxies:
  - {name: "ss1", type: ss, server: ss.example, port: 8388, cipher: aes-256-gcm, password: pw}
  - name: vm1
    type: vmess
    server: vm.example
    port: 443
    uuid: 0b1c
    alterId: 0
    cipher: auto
    tls: true
    servername: sni.example
    network: ws
    ws-opts: {path: /ws, headers: {Host: cdn.example}}
  - {name: tr1, type: trojan, server: tr.example, port: 443, password: t, sni: tr.example, skip-cert-verify: true}
  - {name: vl1, type: vless, server: vl.example, port: 443, uuid: 9f, flow: xtls-rprx-vision, tls: true}
  - {name: so1, type: socks5, server: 127.0.0.1, port: 1080, username: u, password: p}
  - {name: ht1, type: http, server: 127.0.0.1, port: 3128}
  - {name: hy1, type: hysteria2, server: hy.example, port: 443, password: h}
  - {name: tu1, type: tuic, server: tu.example, port: 443, uuid: tt, password: tp}
  - {name: proxy, type: http, server: 127.0.0.1, port: 8080}
  - {name: bad, type: ss, server: x.example, port: 99999, cipher: a, password: b}
  - {name: weird, type: snell, server: x.example, port: 1}
proxy-groups:
  - {name: Select, type: select, proxies: [Auto, ss1, vm1, DIRECT, Missing]}
  - {name: Auto, type: url-test, proxies: [ss1, tr1], url: "http://test.example/generate_204", interval: 300}
  - {name: Backup, type: fallback, proxies: [tr1, vl1]}
  - {name: Spread, type: load-balance, proxies: [so1, ht1]}
rules:
  - DOMAIN,exact.example,DIRECT
  - DOMAIN-SUFFIX,corp.example,Select
  - DOMAIN-KEYWORD,ads,REJECT
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - GEOIP,CN,DIRECT
  - MATCH,Select
)";
    const std::string text = convertToSingBox(yaml);
    ASSERT_EQ(checkConfig(text), "");
    const Json config = Json::parse(text);
    EXPECT_EQ(config["outbounds"][0]["tag"], "proxy");
    EXPECT_EQ(config["outbounds"][0]["type"], "selector");
    EXPECT_EQ(config["outbounds"][1]["tag"], "auto");
    EXPECT_EQ(config["outbounds"][1]["type"], "urltest");
    // A proxy named like a reserved tag is renamed; broken and unknown entries are left out.
    ASSERT_NE(outbound(config, "proxy (2)"), nullptr);
    EXPECT_EQ(outbound(config, "bad"), nullptr);
    EXPECT_EQ(outbound(config, "weird"), nullptr);
    EXPECT_EQ(config["outbounds"][1]["outbounds"].size(), 9u);

    const Json &ss = *outbound(config, "ss1");
    EXPECT_EQ(ss,
        (Json {{"type", "shadowsocks"}, {"tag", "ss1"}, {"server", "ss.example"}, {"server_port", 8388},
            {"method", "aes-256-gcm"}, {"password", "pw"}}));
    const Json &vm = *outbound(config, "vm1");
    EXPECT_EQ(vm["tls"]["server_name"], "sni.example");
    EXPECT_EQ(vm["transport"], (Json {{"type", "ws"}, {"path", "/ws"}, {"headers", {{"Host", "cdn.example"}}}}));
    EXPECT_EQ((*outbound(config, "tr1"))["tls"]["insecure"], true);
    EXPECT_EQ((*outbound(config, "vl1"))["flow"], "xtls-rprx-vision");
    EXPECT_EQ((*outbound(config, "so1"))["type"], "socks");
    EXPECT_EQ((*outbound(config, "so1"))["username"], "u");
    EXPECT_EQ((*outbound(config, "hy1"))["type"], "hysteria2");
    EXPECT_EQ((*outbound(config, "tu1"))["uuid"], "tt");

    const Json &select = *outbound(config, "Select");
    EXPECT_EQ(select["type"], "selector");
    EXPECT_EQ(select["outbounds"], Json::array({"Auto", "ss1", "vm1", "direct"}));
    const Json &autoGroup = *outbound(config, "Auto");
    EXPECT_EQ(autoGroup["type"], "urltest");
    EXPECT_EQ(autoGroup["url"], "http://test.example/generate_204");
    EXPECT_EQ(autoGroup["interval"], "300s");
    EXPECT_EQ((*outbound(config, "Backup"))["type"], "urltest");
    EXPECT_EQ((*outbound(config, "Spread"))["type"], "urltest");

    const Json &rules = config["route"]["rules"];
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0], (Json {{"domain", {"exact.example"}}, {"outbound", "direct"}}));
    EXPECT_EQ(rules[1], (Json {{"domain_suffix", {"corp.example"}}, {"outbound", "Select"}}));
    EXPECT_EQ(rules[2], (Json {{"domain_keyword", {"ads"}}, {"outbound", "block"}}));
    EXPECT_EQ(rules[3], (Json {{"ip_cidr", {"10.0.0.0/8"}}, {"outbound", "direct"}}));
    EXPECT_EQ(config["route"]["final"], "Select");
}

// The YAML reader keeps the reading the converter was written against: aliases resolve, the
// first of repeated keys counts, "<<" merges nothing, plain ~/null/empty values read as missing.
TEST(CoreConverter, ClashYamlReadingOfAliasesKeysAndNulls)
{
    const std::string yaml = R"(proxies:
  - &base {name: a, type: ss, server: s.example, port: 1, cipher: c, password: p}
  - *base
  - {<<: *base, name: merged}
  - {name: first, name: second, type: ss, server: s.example, port: 2, cipher: ~, password: "null"}
  - {name: empty, type: ss, server: s.example, port: 3, cipher:, password: NULL}
  - {name: wrapped, type: http,
 server: s.example, port: 4}
)";
    const Json config = Json::parse(convertToSingBox(yaml));
    EXPECT_EQ(config["outbounds"][1]["outbounds"], Json::array({"a", "a (2)", "first", "empty", "wrapped"}));
    EXPECT_EQ((*outbound(config, "a (2)"))["server_port"], 1);
    EXPECT_EQ((*outbound(config, "first"))["method"], "");
    EXPECT_EQ((*outbound(config, "first"))["password"], "null");
    EXPECT_EQ((*outbound(config, "empty"))["method"], "");
    EXPECT_EQ((*outbound(config, "empty"))["password"], "");
}

// A map read once into its keys answers every lookup as the node itself does: the first of
// repeated keys, nulls, keys that are not scalars, aliases of keys and values.
TEST(CoreConverter, ReadMapsAnswerAsTheirNodes)
{
    const YamlDocument document(R"(- &v value
- &k2 e2
- {a: 1, a: 2, b: ~, c: , "d": x, ? [k] : list, e: *v, *k2 : aliased, f: {g: h}}
- [not, a, map]
- plain
)");
    const YamlNode root = document.root();
    std::vector<YamlNode> nodes;
    for (const YamlNode item : root)
        nodes.push_back(item);
    ASSERT_EQ(nodes.size(), 5u);
    for (const YamlNode &node : nodes) {
        const YamlMap map(node);
        EXPECT_EQ(map.isMap(), node.isMap());
        for (const char *key : {"a", "b", "c", "d", "e", "e2", "f", "k", "[k]", "missing", ""}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(map[key].identity(), node[key].identity());
        }
    }
    const YamlMap map(nodes[2]);
    EXPECT_EQ(map["a"].scalar(), "1");
    EXPECT_EQ(map["e"].scalar(), "value");
    EXPECT_EQ(map["e2"].scalar(), "aliased");
    EXPECT_TRUE(map["b"].isNull());
    EXPECT_TRUE(map["c"].isNull());
    EXPECT_TRUE(map["f"].isMap());
}

TEST(CoreConverter, ClashYamlFaultsAreConvertErrors)
{
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {"proxies:\n  - {name: a, type: ss, server: s, port: 1\n", "clash: invalid YAML: line "},
        // Invalid UTF-8 is refused up front, not turned into tags that collide once replaced
        // (nor handed to a parser that can loop on it).
        {"proxies:\n  - {name: \"a\xff\", type: http, server: s, port: 1}\n"
         "  - {name: \"a\xfe\", type: http, server: s, port: 2}\n",
            "clash: invalid YAML: the text is not valid UTF-8"},
        {"proxies:\n%a b\xa7\n", "clash: invalid YAML: the text is not valid UTF-8"},
        // Text without a YAML document is not YAML, and not a share link either.
        {"# proxies\n", "unrecognised input"},
    };
    for (const auto &[input, message] : cases) {
        try {
            (void)convertToSingBox(input);
            ADD_FAILURE() << input;
        } catch (const ConvertError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
}

TEST(CoreConverter, ShareLinksPlainAndBase64)
{
    const std::string vmessJson
        = R"({"v":"2","ps":"VM","add":"vm.example","port":"443","id":"uuid-1","aid":"0","scy":"auto","net":"ws","host":"cdn.example","path":"/p","tls":"tls","sni":"sni.example"})";
    const std::string links = "ss://YWVzLTI1Ni1nY206cHc@ss.example:8388#SS%20One\n"
                              "ss://"
        + QByteArray("chacha20-ietf-poly1305:pw2@legacy.example:443").toBase64().toStdString()
        + "#Legacy\n"
          "vmess://"
        + QByteArray::fromStdString(vmessJson).toBase64().toStdString()
        + "\n"
          "trojan://secret@tr.example:443?sni=tr.example&type=ws&path=%2Fws#TR\n"
          "vless://uuid-2@[2001:db8::1]:443?security=tls&sni=vl.example&flow=xtls-rprx-vision#VL\n"
          "socks://dTpw@127.0.0.1:1080#SO\n"
          "http://user:pass@127.0.0.1:3128#HT\n"
          "not a link at all\n";
    for (const std::string &input : {links, QByteArray::fromStdString(links).toBase64().toStdString()}) {
        const std::string text = convertToSingBox(input);
        ASSERT_EQ(checkConfig(text), "");
        const Json config = Json::parse(text);
        EXPECT_EQ(config["outbounds"][1]["outbounds"], Json::array({"SS One", "Legacy", "VM", "TR", "VL", "SO", "HT"}));
        EXPECT_EQ((*outbound(config, "SS One"))["method"], "aes-256-gcm");
        EXPECT_EQ((*outbound(config, "SS One"))["password"], "pw");
        EXPECT_EQ((*outbound(config, "Legacy"))["server"], "legacy.example");
        EXPECT_EQ((*outbound(config, "Legacy"))["password"], "pw2");
        const Json &vm = *outbound(config, "VM");
        EXPECT_EQ(vm["uuid"], "uuid-1");
        EXPECT_EQ(vm["server_port"], 443);
        EXPECT_EQ(vm["tls"]["server_name"], "sni.example");
        EXPECT_EQ(vm["transport"]["path"], "/p");
        EXPECT_EQ((*outbound(config, "TR"))["transport"]["path"], "/ws");
        EXPECT_EQ((*outbound(config, "VL"))["server"], "2001:db8::1");
        EXPECT_EQ((*outbound(config, "SO"))["username"], "u");
        EXPECT_EQ((*outbound(config, "SO"))["password"], "p");
        EXPECT_EQ((*outbound(config, "HT"))["password"], "pass");
    }
}

TEST(CoreConverter, SingBoxPassesThroughAndOtherInputFails)
{
    const std::string singBox = "{\n  \"outbounds\": [ {\"type\":\"direct\",\"tag\":\"d\"} ]\n}";
    EXPECT_EQ(convertToSingBox(singBox), singBox);
    const char *bad[] = {"", "   ", "hello world", "{\"name\":\"not a config\"}", "{broken", "proxies: 3",
        "proxies:\n  - {name: x, type: snell, server: a, port: 1}\n", "vmess://%%%%",
        "ss://bm90LWEtdmFsaWQ@host:notaport#x"};
    for (const char *input : bad)
        EXPECT_THROW(convertToSingBox(input), ConvertError) << input;
}

// Tags stay what they were: a taken name gets the first free " (n)", whatever names the
// subscription already used; the same rule holds across proxies and groups.
TEST(CoreConverter, SharedNamesGetTheFirstFreeSuffix)
{
    const std::string yaml = R"yaml(proxies:
  - {name: a, type: http, server: s, port: 1}
  - {name: a, type: http, server: s, port: 2}
  - {name: "a (3)", type: http, server: s, port: 3}
  - {name: a, type: http, server: s, port: 4}
  - {name: "a (2)", type: http, server: s, port: 5}
  - {name: a, type: http, server: s, port: 6}
proxy-groups:
  - {name: a, type: select, proxies: [a]}
  - {name: "a (2)", type: select, proxies: [a]}
)yaml";
    const Json config = Json::parse(convertToSingBox(yaml));
    EXPECT_EQ(config["outbounds"][1]["outbounds"], Json::array({"a", "a (2)", "a (3)", "a (4)", "a (2) (2)", "a (5)"}));
    // The group took the name "a" over, and a group never lists itself.
    EXPECT_EQ(config["outbounds"][2]["tag"], "a (6)");
    EXPECT_EQ(config["outbounds"][2]["outbounds"], Json::array({"direct"}));
    EXPECT_EQ(config["outbounds"][3]["tag"], "a (2) (3)");
    EXPECT_EQ(config["outbounds"][3]["outbounds"], Json::array({"a (6)"}));
}

std::string aliasesOfOneProxy(int count)
{
    std::string yaml = "proxies:\n  - &p {name: node, type: http, server: s.example, port: 8080}\n";
    for (int i = 1; i < count; ++i)
        yaml += "  - *p\n";
    return yaml;
}

// 20,000 entries of one name (here aliases of one entry) convert in one pass each.
TEST(CoreConverter, TwentyThousandAliasesOfOneProxy)
{
    const std::string text = convertToSingBox(aliasesOfOneProxy(20000));
    ASSERT_EQ(checkConfig(text), "");
    const Json config = Json::parse(text);
    const Json &members = config["outbounds"][1]["outbounds"];
    ASSERT_EQ(members.size(), 20000u);
    EXPECT_EQ(members[0], "node");
    EXPECT_EQ(members[1], "node (2)");
    EXPECT_EQ(members[19999], "node (20000)");
    EXPECT_EQ((*outbound(config, "node (20000)"))["server"], "s.example");
}

std::string repeated(const std::string &text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// "g0" lists "g1", which lists "g2" ... down to a proxy: `depth` levels of groups.
std::string groupChain(int depth)
{
    std::string yaml = "proxies:\n  - {name: p, type: http, server: s, port: 1}\nproxy-groups:\n";
    for (int i = 0; i < depth; ++i) {
        yaml += "  - {name: g" + std::to_string(i) + ", type: select, proxies: ["
            + (i + 1 < depth ? "g" + std::to_string(i + 1) : std::string("p")) + "]}\n";
    }
    return yaml;
}

std::string numberedGroups(int count, const std::string &members)
{
    std::string yaml;
    for (int i = 0; i < count; ++i)
        yaml += "  - {name: g" + std::to_string(i) + ", type: select, proxies: " + members + "}\n";
    return yaml;
}

std::string anchoredProxies(int count)
{
    std::string yaml;
    for (int i = 0; i < count; ++i)
        yaml += "  - &a" + std::to_string(i) + " {name: p, type: http, server: s, port: 1}\n";
    return yaml;
}

// Small texts that aliases multiply into huge answers fail with a message naming the bound.
TEST(CoreConverter, AliasBombsStopAtTheLimits)
{
    const std::string proxy = "  - {name: p, type: http, server: s, port: 1}\n";
    const std::string bigValue(64 * 1024, 'x');
    const struct {
        std::string name;
        std::string input;
        std::string message;
    } cases[] = {
        {"members",
            "proxies:\n" + proxy + "lists:\n  - &m [" + repeated("p, ", 1000) + "p]\nproxy-groups:\n"
                + numberedGroups(600, "*m"),
            "clash: proxy groups list more than 500000 members in all"},
        {"groups", "proxies:\n" + proxy + "proxy-groups:\n" + numberedGroups(2001, "[p]"),
            "clash: too many proxy groups: more than 2000"},
        {"nesting", groupChain(17), "clash: proxy groups nest more than 16 levels deep"},
        {"answer size",
            "secret: &big " + bigValue + "\nproxies:\n"
                + repeated("  - {name: p, type: ss, server: s, port: 1, cipher: c, password: *big}\n", 600),
            "the converted configuration would be larger than 32 MiB"},
        {"proxies", aliasesOfOneProxy(50001), "too many proxies: more than 50000"},
        {"links", repeated("socks://127.0.0.1:1080#n\n", 50001), "too many proxies: more than 50000"},
        {"anchors", "proxies:\n" + anchoredProxies(1001),
            "clash: invalid YAML: the text defines more than 1000 anchors"},
    };
    for (const auto &[name, input, message] : cases) {
        try {
            (void)convertToSingBox(input);
            ADD_FAILURE() << name << " converted";
        } catch (const ConvertError &e) {
            EXPECT_EQ(e.what(), message) << name;
        }
    }
}

// Just inside the bounds: converted as before, a cycle of groups included (its members are
// not followed around the cycle).
TEST(CoreConverter, InputsAtTheLimitsConvert)
{
    const std::string proxy = "  - {name: p, type: http, server: s, port: 1}\n";
    const std::string inputs[] = {
        groupChain(16),
        "proxies:\n" + proxy + "proxy-groups:\n" + numberedGroups(2000, "[p]"),
        "proxies:\n" + proxy
            + "proxy-groups:\n  - {name: a, type: select, proxies: [b]}\n  - {name: b, type: select, proxies: [a, "
              "p]}\n",
        "proxies:\n" + anchoredProxies(1000),
        // Many '&' that are not anchors.
        "proxies:\n  - {name: \"" + std::string(2000, '&') + "\", type: http, server: s, port: 1}\n",
    };
    for (const std::string &input : inputs)
        EXPECT_EQ(checkConfig(convertToSingBox(input)), "") << input.substr(0, 200);
}

} // namespace
