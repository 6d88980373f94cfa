// Input detection and Clash YAML conversion; the assembled configuration always validates.
#include "refcore/converter.h"

#include "refcore/config.h"
#include "refcore/delay_tester.h"
#include "refcore/yaml_reader.h"

#include <map>
#include <optional>
#include <set>

namespace quorvane::refcore {

namespace {

std::string scalar(const YamlNode &map, const char *key, const std::string &fallback = {})
{
    const YamlNode node = map[key];
    if (!node || node.isNull())
        return fallback;
    if (!node.isScalar())
        throw ConvertError(std::string("clash: ") + key + " must be a scalar");
    return std::string(node.scalar());
}

bool flag(const YamlNode &map, const char *key)
{
    const std::string value = scalar(map, key);
    return value == "true" || value == "True" || value == "1";
}

int clashPort(const YamlNode &proxy, const std::string &where)
{
    const std::string text = scalar(proxy, "port");
    long long port = -1;
    if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos)
        port = std::stoll(text);
    if (port < 1 || port > 65535)
        throw ConvertError(where + ": port out of range");
    return static_cast<int>(port);
}

Json clashTls(const YamlNode &proxy, const char *sniKey)
{
    Json tls = Json::object();
    tls["enabled"] = true;
    const std::string sni = scalar(proxy, sniKey);
    if (!sni.empty())
        tls["server_name"] = sni;
    if (flag(proxy, "skip-cert-verify"))
        tls["insecure"] = true;
    return tls;
}

Json clashTransport(const YamlNode &proxy)
{
    const std::string network = scalar(proxy, "network");
    if (network != "ws" && network != "grpc")
        return nullptr;
    Json transport = Json::object();
    transport["type"] = network;
    if (network == "ws") {
        const YamlNode opts = proxy["ws-opts"];
        if (opts && opts.isMap()) {
            const std::string path = scalar(opts, "path");
            if (!path.empty())
                transport["path"] = path;
            const YamlNode headers = opts["headers"];
            if (headers && headers.isMap() && headers["Host"] && headers["Host"].isScalar())
                transport["headers"] = Json {{"Host", headers["Host"].scalar()}};
        }
    } else {
        const YamlNode opts = proxy["grpc-opts"];
        if (opts && opts.isMap() && !scalar(opts, "grpc-service-name").empty())
            transport["service_name"] = scalar(opts, "grpc-service-name");
    }
    return transport;
}

Json clashProxy(const YamlNode &proxy, const std::string &where)
{
    if (!proxy.isMap())
        throw ConvertError(where + ": expected a map");
    const std::string type = scalar(proxy, "type");
    const std::string name = scalar(proxy, "name");
    const std::string server = scalar(proxy, "server");
    if (name.empty() || server.empty())
        throw ConvertError(where + ": missing name or server");
    Json out = Json::object();
    auto common = [&](const char *singType) {
        out["type"] = singType;
        out["tag"] = name;
        out["server"] = server;
        out["server_port"] = clashPort(proxy, where);
    };
    if (type == "ss") {
        common("shadowsocks");
        out["method"] = scalar(proxy, "cipher");
        out["password"] = scalar(proxy, "password");
    } else if (type == "vmess") {
        common("vmess");
        out["uuid"] = scalar(proxy, "uuid");
        out["security"] = scalar(proxy, "cipher", "auto");
        const std::string alterId = scalar(proxy, "alterId", "0");
        out["alter_id"]
            = alterId.size() <= 6 && alterId.find_first_not_of("0123456789") == std::string::npos && !alterId.empty()
            ? std::stoi(alterId)
            : 0;
        if (flag(proxy, "tls"))
            out["tls"] = clashTls(proxy, "servername");
        if (Json t = clashTransport(proxy); !t.is_null())
            out["transport"] = t;
    } else if (type == "trojan") {
        common("trojan");
        out["password"] = scalar(proxy, "password");
        out["tls"] = clashTls(proxy, "sni");
        if (Json t = clashTransport(proxy); !t.is_null())
            out["transport"] = t;
    } else if (type == "vless") {
        common("vless");
        out["uuid"] = scalar(proxy, "uuid");
        if (!scalar(proxy, "flow").empty())
            out["flow"] = scalar(proxy, "flow");
        if (flag(proxy, "tls"))
            out["tls"] = clashTls(proxy, "servername");
        if (Json t = clashTransport(proxy); !t.is_null())
            out["transport"] = t;
    } else if (type == "socks5" || type == "http") {
        common(type == "socks5" ? "socks" : "http");
        if (!scalar(proxy, "username").empty())
            out["username"] = scalar(proxy, "username");
        if (!scalar(proxy, "password").empty())
            out["password"] = scalar(proxy, "password");
        if (flag(proxy, "tls"))
            out["tls"] = clashTls(proxy, "sni");
    } else if (type == "hysteria2") {
        common("hysteria2");
        out["password"] = scalar(proxy, "password");
        out["tls"] = clashTls(proxy, "sni");
    } else if (type == "tuic") {
        common("tuic");
        out["uuid"] = scalar(proxy, "uuid");
        out["password"] = scalar(proxy, "password");
        out["tls"] = clashTls(proxy, "sni");
    } else {
        throw ConvertError(where + ": unsupported proxy type \"" + type + "\"");
    }
    return out;
}

// Gives every proxy a unique tag that does not clash with the names the assembly reserves.
void uniqueTags(std::vector<Json> &proxies, std::map<std::string, std::string> *renamed)
{
    std::set<std::string> used {"proxy", "auto", "direct", "block", "GLOBAL"};
    for (Json &proxy : proxies) {
        const std::string original = proxy["tag"].get<std::string>();
        std::string tag = original;
        for (int n = 2; used.count(tag); ++n)
            tag = original + " (" + std::to_string(n) + ")";
        used.insert(tag);
        proxy["tag"] = tag;
        if (renamed)
            renamed->emplace(original, tag);
    }
}

} // namespace

ConvertedSource convertClashYaml(const std::string &yaml)
{
    std::optional<YamlDocument> document;
    try {
        document.emplace(yaml);
    } catch (const YamlError &e) {
        throw ConvertError(std::string("clash: invalid YAML: ") + e.what());
    }
    const YamlNode root = document->root();
    if (!root.isMap() || !root["proxies"] || !root["proxies"].isSequence())
        throw ConvertError("clash: no proxies list");

    ConvertedSource source;
    std::string firstError;
    std::size_t i = 0;
    for (const YamlNode proxy : root["proxies"]) {
        try {
            source.proxies.push_back(clashProxy(proxy, "proxies[" + std::to_string(i) + "]"));
        } catch (const ConvertError &e) {
            if (firstError.empty())
                firstError = e.what();
        }
        ++i;
    }
    if (source.proxies.empty())
        throw ConvertError(firstError.empty() ? std::string("clash: no proxies") : firstError);

    std::map<std::string, std::string> names; // clash name -> tag
    uniqueTags(source.proxies, &names);
    names["DIRECT"] = "direct";
    names["REJECT"] = "block";

    const YamlNode groups = root["proxy-groups"];
    std::vector<std::pair<YamlNode, std::string>> pending;
    if (groups && groups.isSequence()) {
        std::set<std::string> used {"proxy", "auto", "direct", "block", "GLOBAL"};
        for (const auto &proxy : source.proxies)
            used.insert(proxy["tag"].get<std::string>());
        for (const YamlNode group : groups) {
            if (!group.isMap())
                continue;
            const std::string name = scalar(group, "name");
            const std::string type = scalar(group, "type");
            if (name.empty()
                || (type != "select" && type != "url-test" && type != "fallback" && type != "load-balance"))
                continue;
            std::string tag = name;
            for (int n = 2; used.count(tag); ++n)
                tag = name + " (" + std::to_string(n) + ")";
            used.insert(tag);
            names[name] = tag;
            pending.emplace_back(group, tag);
        }
    }
    for (const auto &[group, tag] : pending) {
        const std::string type = scalar(group, "type");
        Json out = Json::object();
        out["type"] = type == "select" ? "selector" : "urltest";
        out["tag"] = tag;
        Json members = Json::array();
        const YamlNode list = group["proxies"];
        if (list && list.isSequence()) {
            for (const auto &item : list) {
                if (!item.isScalar())
                    continue;
                auto it = names.find(std::string(item.scalar()));
                if (it != names.end() && it->second != tag)
                    members.push_back(it->second);
            }
        }
        if (members.empty())
            members.push_back("direct");
        out["outbounds"] = members;
        if (type != "select") {
            out["url"] = scalar(group, "url", defaultTestUrl());
            const std::string interval = scalar(group, "interval", "300");
            out["interval"] = (interval.find_first_not_of("0123456789") == std::string::npos && !interval.empty()
                                  && interval.size() < 7 && std::stoi(interval) > 0)
                ? interval + "s"
                : std::string("300s");
        }
        source.groups.push_back(out);
    }

    const YamlNode rules = root["rules"];
    if (rules && rules.isSequence()) {
        for (const auto &item : rules) {
            if (!item.isScalar())
                continue;
            std::vector<std::string> parts;
            std::string part;
            for (char c : item.scalar()) {
                if (c == ',') {
                    parts.push_back(part);
                    part.clear();
                } else if (c != ' ') {
                    part += c;
                }
            }
            parts.push_back(part);
            if (parts.size() >= 2 && parts[0] == "MATCH") {
                if (auto it = names.find(parts[1]); it != names.end())
                    source.finalTarget = it->second;
                continue;
            }
            if (parts.size() < 3)
                continue;
            auto target = names.find(parts[2]);
            if (target == names.end())
                continue;
            const char *key = parts[0] == "DOMAIN"                  ? "domain"
                : parts[0] == "DOMAIN-SUFFIX"                       ? "domain_suffix"
                : parts[0] == "DOMAIN-KEYWORD"                      ? "domain_keyword"
                : (parts[0] == "IP-CIDR" || parts[0] == "IP-CIDR6") ? "ip_cidr"
                                                                    : nullptr;
            if (!key || parts[1].empty())
                continue;
            Json rule = Json::object();
            rule[key] = Json::array({parts[1]});
            rule["outbound"] = target->second;
            source.rules.push_back(rule);
        }
    }
    return source;
}

std::string assembleConfig(ConvertedSource source)
{
    if (source.proxies.empty())
        throw ConvertError("no proxies found");
    Json proxyMembers = Json::array({"auto"});
    Json autoMembers = Json::array();
    for (const Json &group : source.groups)
        proxyMembers.push_back(group["tag"]);
    for (const Json &proxy : source.proxies) {
        proxyMembers.push_back(proxy["tag"]);
        autoMembers.push_back(proxy["tag"]);
    }
    Json outbounds = Json::array();
    outbounds.push_back(
        Json {{"type", "selector"}, {"tag", "proxy"}, {"outbounds", proxyMembers}, {"default", "auto"}});
    outbounds.push_back(Json {{"type", "urltest"}, {"tag", "auto"}, {"outbounds", autoMembers},
        {"url", defaultTestUrl()}, {"interval", "3m"}});
    for (Json &group : source.groups)
        outbounds.push_back(std::move(group));
    for (Json &proxy : source.proxies)
        outbounds.push_back(std::move(proxy));
    outbounds.push_back(Json {{"type", "direct"}, {"tag", "direct"}});
    outbounds.push_back(Json {{"type", "block"}, {"tag", "block"}});

    Json config = Json::object();
    config["log"] = Json {{"level", "info"}};
    config["inbounds"]
        = Json::array({Json {{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", 7890}}});
    config["outbounds"] = std::move(outbounds);
    Json route = Json::object();
    route["rules"] = Json::array();
    for (Json &rule : source.rules)
        route["rules"].push_back(std::move(rule));
    route["final"] = source.finalTarget.empty() ? std::string("proxy") : source.finalTarget;
    config["route"] = std::move(route);
    // What we produce must run; a failure here is a converter fault, reported clearly. Text that
    // holds exactly the built values is checked as built, without parsing it back; text whose
    // invalid UTF-8 was replaced may read differently (two tags can become one) and is checked as
    // written.
    std::string text;
    std::string error;
    try {
        text = config.dump(2, ' ', false, Json::error_handler_t::strict);
        error = checkConfigValue(config);
    } catch (const Json::type_error &) {
        text = config.dump(2, ' ', false, Json::error_handler_t::replace);
        error = checkConfig(text);
    }
    if (!error.empty())
        throw ConvertError("converted configuration is invalid: " + error);
    return text;
}

std::string convertToSingBox(const std::string &input)
{
    const auto begin = input.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        throw ConvertError("empty input");
    if (input[begin] == '{') {
        Json root;
        try {
            root = Json::parse(input);
        } catch (const Json::exception &e) {
            throw ConvertError(std::string("invalid JSON: ") + e.what());
        }
        if (root.contains("outbounds") || root.contains("inbounds") || root.contains("route"))
            return input;
        throw ConvertError("JSON input is not a sing-box configuration");
    }
    if (input.find("proxies") != std::string::npos) {
        try {
            ConvertedSource source = convertClashYaml(input);
            return assembleConfig(std::move(source));
        } catch (const ConvertError &e) {
            if (std::string(e.what()) != "clash: no proxies list")
                throw;
        }
    }
    std::vector<Json> links = parseShareLinks(input);
    if (links.empty()) {
        std::string decoded;
        if (decodeBase64(input, decoded))
            links = parseShareLinks(decoded);
    }
    if (links.empty())
        throw ConvertError("unrecognised input: expected a sing-box configuration, Clash YAML or share links");
    ConvertedSource source;
    source.proxies = std::move(links);
    uniqueTags(source.proxies, nullptr);
    return assembleConfig(std::move(source));
}

} // namespace quorvane::refcore
