/*
 * Turns a configuration text into a CoreConfig, or names the first thing wrong with it.
 * parseConfig reads the JSON and hands the tree to parseConfigValue, which goes through log,
 * inbounds, outbounds, route, DNS and the experimental section in that order. The helpers carry
 * the JSON path of the value they read, so that a ConfigError can say where the trouble is.
 * Outbound tags gathered on the way are what rules, the final outbound and DNS detours are checked
 * against, so outbounds must be read before those. DNS servers that cannot be used are dropped
 * instead of raising an error.
 */
#include "refcore/config.h"

#include "refcore/json_line_reader.h"

#include <QHostAddress>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace quorvane::refcore {

namespace {

// Being noreturn, it lets callers use a value right after the check that guards it. A message
// reads like "inbounds[0].listen_port: port 70000 out of range 1-65535".
[[noreturn]] void fail(const std::string &path, const std::string &message)
{
    throw ConfigError(path + ": " + message);
}

std::string inQuotes(const std::string &text)
{
    return "\"" + text + "\"";
}

// An explicit null counts as an absent key, so callers have one case to handle. The pointer refers
// into `object` and lasts only as long as that does.
const Json *member(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The fallback stands in for an absent or null key only. An empty string is returned as it is:
// "stack": "" later fails as an unknown stack, while no stack at all becomes "system".
std::string optString(const Json &object, const char *key, const std::string &path, std::string fallback = {})
{
    const Json *value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        fail(path + "." + key, "expected a string");
    return value->get<std::string>();
}

// Absent or null means false; 0, 1 and "true" are errors, not converted.
bool optBool(const Json &object, const char *key, const std::string &path)
{
    const Json *value = member(object, key);
    if (!value)
        return false;
    if (!value->is_boolean())
        fail(path + "." + key, "expected a boolean");
    return value->get<bool>();
}

int readPort(const Json &value, const std::string &path)
{
    // A port written as 443.0 or "443" is refused here, since neither is an integer in JSON.
    if (!value.is_number_integer() && !value.is_number_unsigned())
        fail(path, "expected an integer port");
    const auto port = value.get<std::int64_t>();
    if (port < 1 || port > 65535)
        fail(path, "port " + std::to_string(port) + " out of range 1-65535");
    return static_cast<int>(port);
}

// A lone string is read as a list of one, and an absent key as an empty list. One item of the
// wrong type fails the whole list, with its index in the path.
std::vector<std::string> stringList(const Json &object, const char *key, const std::string &path)
{
    const Json *value = member(object, key);
    if (!value)
        return {};
    if (value->is_string())
        return {value->get<std::string>()};
    if (!value->is_array())
        fail(path + "." + key, "expected a string or an array of strings");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value->size(); ++i) {
        if (!(*value)[i].is_string())
            fail(path + "." + key + "[" + std::to_string(i) + "]", "expected a string");
        out.push_back((*value)[i].get<std::string>());
    }
    return out;
}

std::string lower(std::string text)
{
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Go duration texts as sing-box writes them: "3m", "1m30s", "500ms", "1h". Returns -1 when invalid.
std::int64_t parseDurationMs(const std::string &text)
{
    if (text.empty())
        return -1;
    // Each round reads one number with its unit and adds it up: "1m30s" gives 60000 + 30000 =
    // 90000.
    std::int64_t total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        double number = 0;
        bool digits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number = number * 10 + (text[i] - '0');
            digits = true;
            ++i;
        }
        if (i < text.size() && text[i] == '.') {
            ++i;
            double scale = 0.1;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                number += (text[i] - '0') * scale;
                scale /= 10;
                digits = true;
                ++i;
            }
        }
        // A part without digits, such as "." or a leading minus sign, ends here. The 1e9 limit
        // keeps the product below within 64 bits even for hours: 3.6e15 ms.
        if (!digits || i == start || number > 1e9)
            return -1;
        // All letters up to the next other character form the unit, so "ms" is not taken for "m".
        // A bare number such as "90" has an empty unit and is invalid.
        std::string unit;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
            unit += text[i++];
        double factor = 0;
        if (unit == "ms")
            factor = 1;
        else if (unit == "s")
            factor = 1000;
        else if (unit == "m")
            factor = 60000;
        else if (unit == "h")
            factor = 3600000;
        else
            return -1;
        // The cast cuts fractions of a millisecond, so "1.5h" gives 5400000 but "0.5ms" gives 0.
        total += static_cast<std::int64_t>(number * factor);
    }
    return total;
}

constexpr std::array knownInbounds {"mixed", "http", "socks", "tun", "direct", "redirect", "tproxy", "shadowsocks",
    "vmess", "trojan", "vless", "naive", "hysteria", "hysteria2", "tuic", "shadowtls", "anytls"};
// The types a configuration may name, more than isCarriedOutboundType accepts: a "vmess" outbound
// parses although it is not a carried type.
constexpr std::array knownOutbounds {"direct", "block", "dns", "socks", "http", "selector", "urltest", "shadowsocks",
    "vmess", "trojan", "vless", "hysteria", "hysteria2", "tuic", "wireguard", "shadowtls", "ssh", "tor", "anytls",
    "naive", "shadowsocksr"};

template <std::size_t N> bool contains(const std::array<const char *, N> &list, const std::string &value)
{
    // `value` is a std::string, so == compares the characters and not the pointers.
    return std::any_of(list.begin(), list.end(), [&](const char *item) { return value == item; });
}

constexpr std::array tunStacks {"system", "gvisor", "mixed"};

// The device's addresses: `address`, or the older `inet4_address` and `inet6_address` (none: the
// one the app writes); each entry needs room for a second address in its subnet, the one the
// device's connections come from.
void parseTunFields(const Json &value, const std::string &path, InboundConfig &in)
{
    // The three keys add up instead of replacing each other, so the limit of one address per
    // family applies across all of them.
    std::vector<std::string> addresses = stringList(value, "address", path);
    for (const char *key : {"inet4_address", "inet6_address"}) {
        for (std::string &item : stringList(value, key, path))
            addresses.push_back(std::move(item));
    }
    if (addresses.empty())
        addresses.push_back(defaultTunAddress);
    bool v4 = false;
    bool v6 = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string host;
        int prefix = 0;
        const std::string at = path + ".address[" + std::to_string(i) + "]";
        if (!parseCidr(addresses[i], host, prefix))
            fail(at, "invalid address " + inQuotes(addresses[i]) + " (expected address/prefix)");
        const bool six = host.find(':') != std::string::npos;
        if (prefix > (six ? 126 : 30))
            fail(at, "prefix of " + inQuotes(addresses[i]) + " leaves no second address in the subnet");
        if ((six && v6) || (!six && v4))
            fail(at, std::string("more than one ") + (six ? "IPv6" : "IPv4") + " address");
        (six ? v6 : v4) = true;
    }
    in.address = std::move(addresses);
    if (const Json *mtu = member(value, "mtu")) {
        if (!mtu->is_number_integer() && !mtu->is_number_unsigned())
            fail(path + ".mtu", "expected an integer");
        const auto bytes = mtu->get<std::int64_t>();
        // 1280 is the smallest MTU that IPv6 permits on a link.
        if (bytes < 1280 || bytes > 65535)
            fail(path + ".mtu", "MTU " + std::to_string(bytes) + " out of range 1280-65535");
        in.mtu = static_cast<int>(bytes);
    }
    in.interfaceName = optString(value, "interface_name", path);
    // Linux keeps an interface name in 16 bytes including the closing zero, which leaves 15
    // characters.
    if (in.interfaceName.size() > 15)
        fail(path + ".interface_name", "longer than 15 characters");
    in.autoRoute = optBool(value, "auto_route", path);
    in.strictRoute = optBool(value, "strict_route", path);
    in.stack = optString(value, "stack", path, "system");
    if (!contains(tunStacks, in.stack))
        fail(path + ".stack", "unknown stack " + inQuotes(in.stack) + " (system, gvisor or mixed)");
    // The older keys per family go into the same list. parseCidr only checks the entry here: what
    // is stored is the text as written, not the normalised host.
    for (const char *key : {"route_exclude_address", "inet4_route_exclude_address", "inet6_route_exclude_address"}) {
        for (std::string &item : stringList(value, key, path)) {
            std::string host;
            int prefix = 0;
            if (!parseCidr(item, host, prefix))
                fail(path + "." + key, "invalid prefix " + inQuotes(item));
            in.routeExcludeAddress.push_back(std::move(item));
        }
    }
}

// A server given as "1.2.3.4", "udp://1.2.3.4:53", "tcp://[::1]", or as type/server/server_port.
// Kinds this core cannot ask (TLS, HTTPS, local, fake IP...) and names are left out.
std::optional<DnsServerConfig> parseDnsServer(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    DnsServerConfig server;
    // Unlike optString, this treats a value of the wrong type as empty, so that a malformed DNS
    // entry cannot throw.
    auto text = [&](const char *key) {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    server.tag = text("tag");
    server.detour = text("detour");
    // A non-empty `address` wins, and type, server and server_port are then not looked at. Without
    // a scheme the protocol is udp.
    if (const std::string address = text("address"); !address.empty()) {
        std::string rest = address;
        server.protocol = "udp";
        if (const auto scheme = address.find("://"); scheme != std::string::npos) {
            server.protocol = address.substr(0, scheme);
            rest = address.substr(scheme + 3);
        }
        if (const auto slash = rest.find('/'); slash != std::string::npos)
            rest.resize(slash);
        if (!rest.empty() && rest[0] == '[') {
            const auto close = rest.find(']');
            if (close == std::string::npos)
                return std::nullopt;
            // What follows the bracket is the port with its colon: "[::1]:5353" gives server "::1"
            // and port 5353. With nothing after the bracket the default port stays.
            const std::string port = rest.substr(close + 1);
            server.server = rest.substr(1, close - 1);
            if (port.size() > 1 && port[0] == ':')
                server.port = std::atoi(port.c_str() + 1);
        } else if (std::count(rest.begin(), rest.end(), ':') == 1) {
            // Exactly one colon separates host and port. A bare IPv6 address such as 2001:db8::1
            // has more and is taken whole in the next branch.
            const auto colon = rest.find(':');
            server.server = rest.substr(0, colon);
            server.port = std::atoi(rest.c_str() + colon + 1);
        } else {
            server.server = rest;
        }
    } else {
        server.protocol = text("type");
        server.server = text("server");
        auto port = value.find("server_port");
        if (port != value.end() && port->is_number_integer())
            server.port = port->get<int>();
    }
    if (server.protocol != "udp" && server.protocol != "tcp")
        return std::nullopt;
    if (server.port < 1 || server.port > 65535 || QHostAddress(QString::fromStdString(server.server)).isNull())
        return std::nullopt;
    return server;
}

// The profile's DNS is read leniently: a section this core cannot use leaves the list empty
// rather than failing a configuration other cores run.
std::vector<DnsServerConfig> parseDnsServers(const Json &root, const std::set<std::string> &outboundTags)
{
    std::vector<DnsServerConfig> servers;
    const Json *dns = member(root, "dns");
    if (!dns || !dns->is_object())
        return servers;
    const Json *list = member(*dns, "servers");
    if (!list || !list->is_array())
        return servers;
    for (const Json &item : *list) {
        if (auto server = parseDnsServer(item)) {
            // A detour to an unknown outbound loses only the detour; the server itself stays in
            // the list.
            if (!server->detour.empty() && !outboundTags.count(server->detour))
                server->detour.clear();
            servers.push_back(std::move(*server));
        }
    }
    // The server named by "final" moves to the front and the others keep their order: a, b, c with
    // final c becomes c, a, b. A tag that matches no kept server changes nothing.
    auto final = dns->find("final");
    if (final != dns->end() && final->is_string()) {
        auto it = std::find_if(servers.begin(), servers.end(), [&](const auto &s) { return s.tag == *final; });
        if (it != servers.end())
            std::rotate(servers.begin(), it, it + 1);
    }
    return servers;
}

InboundConfig parseInbound(const Json &value, const std::string &path)
{
    if (!value.is_object())
        fail(path, "expected an object");
    InboundConfig in;
    const Json *type = member(value, "type");
    if (!type || !type->is_string())
        fail(path + ".type", "missing inbound type");
    in.type = type->get<std::string>();
    if (!contains(knownInbounds, in.type))
        fail(path, "unknown inbound type " + inQuotes(in.type));
    in.tag = optString(value, "tag", path);
    in.listen = optString(value, "listen", path, "127.0.0.1");
    // Only mixed, http and socks inbounds must name a port; for the other types a missing one is
    // accepted, but a port that is given must still be valid.
    if (const Json *port = member(value, "listen_port"))
        in.listenPort = readPort(*port, path + ".listen_port");
    else if (in.type == "mixed" || in.type == "http" || in.type == "socks")
        fail(path, in.type + " inbound without listen_port");
    in.setSystemProxy = optBool(value, "set_system_proxy", path);
    // Tun keys are read for this type alone, so a bad mtu on a mixed inbound raises no error.
    if (in.type == "tun")
        parseTunFields(value, path, in);
    return in;
}

OutboundConfig parseOutbound(const Json &value, const std::string &path)
{
    if (!value.is_object())
        fail(path, "expected an object");
    OutboundConfig out;
    const Json *type = member(value, "type");
    if (!type || !type->is_string())
        fail(path + ".type", "missing outbound type");
    out.type = type->get<std::string>();
    if (!isKnownOutboundType(out.type))
        fail(path, "unknown outbound type " + inQuotes(out.type));
    out.tag = optString(value, "tag", path);
    out.server = optString(value, "server", path);
    if (const Json *port = member(value, "server_port"))
        out.serverPort = readPort(*port, path + ".server_port");
    // readPort never returns 0, so a serverPort of 0 can only mean that none was given.
    // Credentials are optional.
    if (out.type == "socks" || out.type == "http") {
        out.username = optString(value, "username", path);
        out.password = optString(value, "password", path);
        if (out.server.empty() || out.serverPort == 0)
            fail(path, out.type + " outbound needs server and server_port");
    }
    // Member names are only collected here. Whether they exist is checked in parseConfigValue,
    // once all the tags are known.
    if (out.isGroup()) {
        out.members = stringList(value, "outbounds", path);
        out.defaultMember = optString(value, "default", path);
        if (out.type == "urltest") {
            out.url = optString(value, "url", path);
            if (const Json *interval = member(value, "interval")) {
                // Zero is refused along with invalid text, so "0s" fails just as "abc" does.
                if (!interval->is_string() || parseDurationMs(interval->get<std::string>()) <= 0)
                    fail(path + ".interval", "expected a duration such as \"3m\"");
                // Capped at one day, 86400000 ms, which fits an int: "48h" is cut to that without
                // an error.
                out.intervalMs = static_cast<int>(
                    std::min<std::int64_t>(parseDurationMs(interval->get<std::string>()), 24 * 3600 * 1000));
            }
            if (const Json *tolerance = member(value, "tolerance")) {
                if (!tolerance->is_number_integer() && !tolerance->is_number_unsigned())
                    fail(path + ".tolerance", "expected an integer");
                // An out-of-range tolerance is pulled to the nearest limit instead of failing: -5
                // becomes 0 and 90000 becomes 60000.
                out.toleranceMs = static_cast<int>(std::clamp<std::int64_t>(tolerance->get<std::int64_t>(), 0, 60000));
            }
        }
    }
    return out;
}

RouteRule parseRule(const Json &value, const std::string &path)
{
    if (!value.is_object())
        fail(path, "expected an object");
    RouteRule rule;
    rule.domain = stringList(value, "domain", path);
    rule.domainSuffix = stringList(value, "domain_suffix", path);
    rule.domainKeyword = stringList(value, "domain_keyword", path);
    rule.ipCidr = stringList(value, "ip_cidr", path);
    // Accepts one port or an array of them; each goes through readPort, so a single bad entry
    // fails the configuration.
    if (const Json *port = member(value, "port")) {
        if (port->is_array()) {
            for (std::size_t i = 0; i < port->size(); ++i)
                rule.port.push_back(readPort((*port)[i], path + ".port[" + std::to_string(i) + "]"));
        } else {
            rule.port.push_back(readPort(*port, path + ".port"));
        }
    }
    // Assigned only when the key is there, so a rule without a mode leaves the field in its
    // initial state.
    if (member(value, "clash_mode"))
        rule.clashMode = optString(value, "clash_mode", path);
    rule.outbound = optString(value, "outbound", path);
    rule.action = optString(value, "action", path);
    static const std::set<std::string> understood {"domain", "domain_suffix", "domain_keyword", "ip_cidr", "port",
        "clash_mode", "outbound", "action", "invert", "inbound"};
    // A key outside the list does not fail the configuration but marks the rule as unsupported. A
    // new matcher needs its name added above as well as code that reads it.
    for (const auto &[key, item] : value.items()) {
        if (!understood.count(key))
            rule.unsupported = true;
    }
    // "invert": false is harmless and leaves the rule usable; only true marks it.
    if (optBool(value, "invert", path))
        rule.unsupported = true;
    return rule;
}

} // namespace

// Returns the first match or nullptr. The pointer leads into `outbounds`, so changing that vector
// can leave it dangling. An empty tag finds the first untagged outbound.
const OutboundConfig *CoreConfig::findOutbound(const std::string &tag) const
{
    for (const auto &out : outbounds) {
        if (out.tag == tag)
            return &out;
    }
    return nullptr;
}

bool parseCidr(const std::string &text, std::string &address, int &prefix)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos || slash + 1 >= text.size() || slash + 4 < text.size())
        return false;
    const std::string bits = text.substr(slash + 1);
    if (!std::all_of(bits.begin(), bits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    // `address` and `prefix` are written before the last checks, so on false callers must not use
    // them.
    address = text.substr(0, slash);
    const QHostAddress parsed(QString::fromStdString(address));
    const bool v4 = parsed.protocol() == QAbstractSocket::IPv4Protocol;
    const bool v6 = parsed.protocol() == QAbstractSocket::IPv6Protocol;
    prefix = std::stoi(bits);
    // Refuses text that is no IP address, a prefix too long for its family, and scoped addresses
    // such as fe80::1%eth0.
    if ((!v4 && !v6) || prefix > (v4 ? 32 : 128) || !parsed.scopeId().isEmpty())
        return false;
    address = parsed.toString().toStdString();
    return true;
}

// The level is the position in the list, from quietest to most talkative: "error" is 2 and "info"
// is 4. Case matters, and -1 means unknown.
int logLevelFromName(const std::string &name)
{
    static const std::array names {"panic", "fatal", "error", "warn", "info", "debug", "trace"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == names[i])
            return static_cast<int>(i);
    }
    return -1;
}

bool isKnownOutboundType(const std::string &type)
{
    return contains(knownOutbounds, type);
}

// Every type named here is also in knownOutbounds; the reverse does not hold.
bool isCarriedOutboundType(const std::string &type)
{
    return type == "direct" || type == "block" || type == "socks" || type == "http" || type == "selector"
        || type == "urltest";
}

CoreConfig parseConfig(const std::string &text)
{
    Json root;
    try {
        root = readJson(text);
    } catch (const Json::exception &e) {
        // Rewraps the JSON library's exception, so callers have only ConfigError to catch for a
        // bad text.
        throw ConfigError(std::string("invalid JSON: ") + e.what());
    }
    return parseConfigValue(root);
}

CoreConfig parseConfigValue(const Json &root)
{
    if (!root.is_object())
        throw ConfigError("configuration: expected a JSON object");

    CoreConfig config;
    if (const Json *log = member(root, "log")) {
        if (!log->is_object())
            fail("log", "expected an object");
        // A log section without a level means "info"; without the section, CoreConfig's own
        // defaults stand.
        const std::string level = optString(*log, "level", "log", "info");
        config.logLevel = logLevelFromName(level);
        if (config.logLevel < 0)
            fail("log.level", "unknown log level " + inQuotes(level));
        config.logDisabled = optBool(*log, "disabled", "log");
    }

    std::set<std::string> tags;
    if (const Json *inbounds = member(root, "inbounds")) {
        if (!inbounds->is_array())
            fail("inbounds", "expected an array");
        for (std::size_t i = 0; i < inbounds->size(); ++i) {
            const std::string path = "inbounds[" + std::to_string(i) + "]";
            InboundConfig in = parseInbound((*inbounds)[i], path);
            if (in.type == "tun" && std::any_of(config.inbounds.begin(), config.inbounds.end(), [](const auto &o) {
                    return o.type == "tun";
                }))
                fail(path, "only one tun inbound can run");
            // insert reports false in `second` when the tag is already there. Untagged entries are
            // exempt, so several of them may stand side by side.
            if (!in.tag.empty() && !tags.insert(in.tag).second)
                fail(path, "duplicate tag " + inQuotes(in.tag));
            config.inbounds.push_back(std::move(in));
        }
    }

    // Emptied so that an inbound and an outbound may share a tag. From here on the set holds
    // outbound tags only, which the checks below depend on.
    tags.clear();
    if (const Json *outbounds = member(root, "outbounds")) {
        if (!outbounds->is_array())
            fail("outbounds", "expected an array");
        for (std::size_t i = 0; i < outbounds->size(); ++i) {
            const std::string path = "outbounds[" + std::to_string(i) + "]";
            OutboundConfig out = parseOutbound((*outbounds)[i], path);
            if (!out.tag.empty() && !tags.insert(out.tag).second)
                fail(path, "duplicate tag " + inQuotes(out.tag));
            config.outbounds.push_back(std::move(out));
        }
        // A second pass, because a group may name an outbound that comes later in the list.
        for (std::size_t i = 0; i < config.outbounds.size(); ++i) {
            const OutboundConfig &out = config.outbounds[i];
            const std::string path = "outbounds[" + std::to_string(i) + "]";
            for (std::size_t m = 0; m < out.members.size(); ++m) {
                if (!tags.count(out.members[m]))
                    fail(
                        path + ".outbounds[" + std::to_string(m) + "]", "unknown outbound " + inQuotes(out.members[m]));
                if (out.members[m] == out.tag)
                    fail(path + ".outbounds[" + std::to_string(m) + "]", "group contains itself");
            }
            if (out.isGroup() && out.members.empty())
                fail(path, out.type + " group without outbounds");
            // The default must be one of the group's own members; an outbound that merely exists
            // elsewhere is not enough.
            if (!out.defaultMember.empty()
                && std::find(out.members.begin(), out.members.end(), out.defaultMember) == out.members.end())
                fail(path + ".default", "default " + inQuotes(out.defaultMember) + " is not a member");
        }
    }

    if (const Json *route = member(root, "route")) {
        if (!route->is_object())
            fail("route", "expected an object");
        if (const Json *rules = member(*route, "rules")) {
            if (!rules->is_array())
                fail("route.rules", "expected an array");
            for (std::size_t i = 0; i < rules->size(); ++i) {
                const std::string path = "route.rules[" + std::to_string(i) + "]";
                RouteRule rule = parseRule((*rules)[i], path);
                // A rule without an outbound is accepted; a named one must be a known tag.
                if (!rule.outbound.empty() && !tags.count(rule.outbound))
                    fail(path + ".outbound", "unknown outbound " + inQuotes(rule.outbound));
                config.rules.push_back(std::move(rule));
            }
        }
        config.finalOutbound = optString(*route, "final", "route");
        if (!config.finalOutbound.empty() && !tags.count(config.finalOutbound))
            fail("route.final", "unknown outbound " + inQuotes(config.finalOutbound));
    }

    // Needs the finished set of outbound tags to decide which detours are kept.
    config.dnsServers = parseDnsServers(root, tags);

    if (const Json *experimental = member(root, "experimental")) {
        if (!experimental->is_object())
            fail("experimental", "expected an object");
        if (const Json *clash = member(*experimental, "clash_api")) {
            if (!clash->is_object())
                fail("experimental.clash_api", "expected an object");
            if (member(*clash, "default_mode")) {
                // Any letter case is accepted and stored in one spelling, so "GLOBAL" becomes
                // "Global". An absent mode keeps the default, while an empty string fails as
                // unknown.
                const std::string mode = lower(optString(*clash, "default_mode", "experimental.clash_api"));
                if (mode == "rule")
                    config.defaultMode = "Rule";
                else if (mode == "global")
                    config.defaultMode = "Global";
                else if (mode == "direct")
                    config.defaultMode = "Direct";
                else
                    fail("experimental.clash_api.default_mode", "unknown mode " + inQuotes(mode));
            }
        }
    }
    return config;
}

// An empty result means the configuration is valid; otherwise it is the message of the first
// error. The parsed configuration is thrown away.
std::string checkConfig(const std::string &text)
{
    try {
        (void)parseConfig(text);
        return {};
    } catch (const ConfigError &e) {
        return e.what();
    }
}

// The same verdict for a tree that is already parsed, which spares reading the text again.
std::string checkConfigValue(const Json &root)
{
    try {
        (void)parseConfigValue(root);
        return {};
    } catch (const ConfigError &e) {
        return e.what();
    }
}

} // namespace quorvane::refcore
