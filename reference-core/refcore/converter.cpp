// Input detection and Clash YAML conversion; the assembled configuration always validates.
#include "refcore/converter.h"

#include "refcore/config.h"
#include "refcore/delay_tester.h"
#include "refcore/yaml_reader.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace quorvane::refcore {

namespace {

// `Map` is a YamlNode or, for a map read many times, a YamlMap.
template <typename Map> std::string scalar(const Map &map, const char *key, const std::string &fallback = {})
{
    // The fallback stands in only for a key that is missing or null. A scalar that is present is
    // returned as written, even when empty, and a list or map under the key throws, which makes
    // the whole entry being read unusable.
    const YamlNode node = map[key];
    if (!node || node.isNull())
        return fallback;
    if (!node.isScalar())
        throw ConvertError(std::string("clash: ") + key + " must be a scalar");
    return std::string(node.scalar());
}

// Only these three spellings count as true. Any other scalar, such as "yes" or "TRUE", reads as
// false, and so does a missing key; a list or map throws from scalar().
template <typename Map> bool flag(const Map &map, const char *key)
{
    const std::string value = scalar(map, key);
    return value == "true" || value == "True" || value == "1";
}

int clashPort(const YamlMap &proxy, const std::string &where)
{
    const std::string text = scalar(proxy, "port");
    long long port = -1;
    // The digit and length checks run before std::stoll, so it can neither throw nor overflow.
    // Text that fails them leaves port at -1 and is refused by the range check below: "+443" stops
    // here, while "70000" is parsed and then refused.
    if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos)
        port = std::stoll(text);
    if (port < 1 || port > 65535)
        throw ConvertError(where + ": port out of range");
    return static_cast<int>(port);
}

// The caller passes the key that holds the server name, because it differs by proxy type:
// "servername" for vmess and vless, "sni" for the others. Keys that are absent are left out of the
// result instead of being written empty.
Json clashTls(const YamlMap &proxy, const char *sniKey)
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

// Returns a null Json when the proxy names no network or one other than ws and grpc. Callers must
// test is_null() before storing the result, or the outbound would carry "transport": null.
Json clashTransport(const YamlMap &proxy)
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
            // Host is the one header carried over. Both the map and the value are checked first,
            // so headers of an unexpected shape are ignored and the proxy is still converted.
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

// Converts one entry or throws ConvertError. `where` is the entry's place in the list, such as
// "proxies[3]", and prefixes the errors raised here and in clashPort(). convertClashYaml() catches
// the error per entry, so one bad proxy does not stop the rest.
Json clashProxy(const YamlNode &node, const std::string &where)
{
    const YamlMap proxy(node);
    if (!proxy.isMap())
        throw ConvertError(where + ": expected a map");
    const std::string type = scalar(proxy, "type");
    const std::string name = scalar(proxy, "name");
    const std::string server = scalar(proxy, "server");
    if (name.empty() || server.empty())
        throw ConvertError(where + ": missing name or server");
    Json out = Json::object();
    // Fills the four fields every proxy type shares. The port is checked here, so a type's branch
    // has to call this first; when it throws, the half-built `out` is dropped with the exception.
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
        // At most six digits reach std::stoi, so the largest value is 999999 and it cannot
        // overflow. Anything else becomes 0, e.g. "abc" or "1234567".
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
        // TLS is written without looking at the "tls" key, unlike vmess and vless; hysteria2 and
        // tuic below do the same.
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

// Hands out tags no other outbound has: a taken name gets the first free " (n)" suffix. The next
// suffix to try is kept per name, so n proxies sharing one name cost n steps, not n²/2.
class UniqueTags {
public:
    // Three proxies named "A" get "A", "A (2)" and "A (3)". If "A (2)" was already taken by a
    // proxy of that very name, the loop goes on to "A (3)". Results are recorded as used too, so a
    // later proxy really named "A (2)" becomes "A (2) (2)".
    std::string take(const std::string &name)
    {
        std::string tag = name;
        if (_used.count(tag)) {
            // try_emplace starts the counter at 2 on the first clash and afterwards returns the
            // stored one. `next` is a reference, so the increments last between calls.
            int &next = _nextSuffix.try_emplace(name, 2).first->second;
            do
                tag = name + " (" + std::to_string(next++) + ")";
            while (_used.count(tag));
        }
        _used.insert(tag);
        return tag;
    }

private:
    // Reserved from the start, since assembleConfig() adds outbounds named proxy, auto, direct and
    // block. A user's proxy called "auto" therefore becomes "auto (2)".
    std::unordered_set<std::string> _used {"proxy", "auto", "direct", "block", "GLOBAL"};
    std::unordered_map<std::string, int> _nextSuffix;
};

// Gives every proxy a unique tag that does not clash with the names the assembly reserves.
void uniqueTags(
    std::vector<Json> &proxies, UniqueTags &tags, std::unordered_map<std::string, std::string> *renamed = nullptr)
{
    // `renamed` maps the name as the input wrote it to the tag given out. try_emplace keeps the
    // first entry, so when several proxies share a name, references to that name lead to the first
    // of them. The tag is stored in the proxy before it is moved into the map.
    for (Json &proxy : proxies) {
        std::string original = proxy["tag"].get<std::string>();
        std::string tag = tags.take(original);
        proxy["tag"] = tag;
        if (renamed)
            renamed->try_emplace(std::move(original), std::move(tag));
    }
}

// Integer division rounds down, so the text is exact only for a whole number of MiB: 1572864 bytes
// would read "1 MiB".
std::string mebibytes(std::size_t bytes)
{
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

[[noreturn]] void answerTooLarge()
{
    throw ConvertError("the converted configuration would be larger than " + mebibytes(ConvertLimits::maxAnswerBytes));
}

// Counts the bytes of the answer while it is built, so one that aliases multiply fails before
// it takes the memory.
class AnswerBudget {
public:
    // Spending exactly the limit is allowed. The bytes are added before the test, so once the
    // limit is passed each later call throws as well.
    void spend(std::size_t bytes)
    {
        _spent += bytes;
        if (_spent > ConvertLimits::maxAnswerBytes)
            answerTooLarge();
    }

private:
    std::size_t _spent = 0;
};

// Clash group types this converter maps to a selector or an urltest.
bool knownGroupType(const std::string &type)
{
    // Of these, only "select" becomes a selector; the other three become urltest.
    // convertClashYaml() skips groups of any other type.
    return type == "select" || type == "url-test" || type == "fallback" || type == "load-balance";
}

// Fails when groups name groups more than maxGroupNesting levels deep. Members that close a
// cycle are not followed (the runtime bounds its own walk through them).
void checkGroupNesting(const std::vector<Json> &groups)
{
    // Walks the groups depth first with its own stack instead of recursion, so long chains in the
    // input cannot exhaust the call stack. A group that lists only proxies has depth 1; if A lists
    // B and B lists C, the depths are 3, 2 and 1.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < groups.size(); ++i)
        index.emplace(groups[i]["tag"].get<std::string>(), i);
    auto groupOf = [&](const Json &member) -> std::optional<std::size_t> {
        auto it = index.find(member.get<std::string>());
        return it == index.end() ? std::nullopt : std::optional(it->second);
    };
    std::vector<int> depth(groups.size(), 0); // 0 until known
    // Marks the groups now on the stack. A member that is open would close a cycle, so it is not
    // entered. With A listing B and B listing A, the walk from A gives B depth 1, because A's
    // depth is still 0, and then A depth 2.
    std::vector<bool> open(groups.size(), false);
    for (std::size_t root = 0; root < groups.size(); ++root) {
        if (depth[root])
            continue;
        std::vector<std::pair<std::size_t, std::size_t>> stack {{root, 0}}; // group, next member
        open[root] = true;
        while (!stack.empty()) {
            const std::size_t group = stack.back().first;
            const Json &members = groups[group]["outbounds"];
            // `next` refers into the top stack entry, and emplace_back may move the stack's
            // storage. It is therefore advanced before the push and must not be used after it.
            if (std::size_t &next = stack.back().second; next < members.size()) {
                const auto child = groupOf(members[next++]);
                if (child && !open[*child] && !depth[*child]) {
                    open[*child] = true;
                    stack.emplace_back(*child, 0);
                }
                continue;
            }
            // Reached once the members have all been visited, so each child group either has its
            // final depth or is still open and counts as 0.
            int levels = 1;
            for (const Json &member : members) {
                if (const auto child = groupOf(member))
                    levels = std::max(levels, depth[*child] + 1);
            }
            if (levels > ConvertLimits::maxGroupNesting)
                throw ConvertError("clash: proxy groups nest more than "
                    + std::to_string(ConvertLimits::maxGroupNesting) + " levels deep");
            depth[group] = levels;
            open[group] = false;
            stack.pop_back();
        }
    }
}

// What a converted proxy adds to the answer: written once in the outbounds, its tag once more in
// each of the two selectors.
std::size_t answerBytes(const Json &proxy)
{
    // An estimate: the quotes, separators and indentation around the repeated tags are not
    // counted. For a proxy of 200 compact bytes with a 10-byte tag it gives 220. assembleConfig()
    // measures the real text at the end.
    return compactJson(proxy).size() + 2 * proxy["tag"].get_ref<const std::string &>().size();
}

// One rule line: a route rule, the final target (MATCH), or nothing this converter carries.
struct ClashRule {
    // At most one of `rule` and `finalTarget` is set. Both empty means the line is dropped.
    std::optional<Json> rule;
    std::optional<std::string> finalTarget;
    std::size_t bytes = 0; // of the rule in the answer
};

// `names` maps Clash names to tags and must be complete before the first call, since a line whose
// target is not in it yields nothing. "DOMAIN,example.com,DIRECT" becomes {"domain":
// ["example.com"], "outbound": "direct"}.
ClashRule clashRule(std::string_view line, const std::unordered_map<std::string, std::string> &names)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : line) {
        if (c == ',') {
            parts.push_back(part);
            part.clear();
        } else if (c != ' ') {
            part += c;
        }
    }
    // The last field has no comma after it, so it is added here. An empty line thus gives one
    // empty field, and parts[0] exists.
    parts.push_back(part);
    // MATCH has no value field, so it is handled before the three-field minimum below:
    // "MATCH,DIRECT" sets the final target to "direct".
    if (parts.size() >= 2 && parts[0] == "MATCH") {
        if (auto it = names.find(parts[1]); it != names.end())
            return {std::nullopt, it->second};
        return {};
    }
    if (parts.size() < 3)
        return {};
    auto target = names.find(parts[2]);
    if (target == names.end())
        return {};
    const char *key = parts[0] == "DOMAIN"                  ? "domain"
        : parts[0] == "DOMAIN-SUFFIX"                       ? "domain_suffix"
        : parts[0] == "DOMAIN-KEYWORD"                      ? "domain_keyword"
        : (parts[0] == "IP-CIDR" || parts[0] == "IP-CIDR6") ? "ip_cidr"
                                                            : nullptr;
    if (!key || parts[1].empty())
        return {};
    Json rule = Json::object();
    rule[key] = Json::array({parts[1]});
    rule["outbound"] = target->second;
    return {std::move(rule), std::nullopt};
}

} // namespace

// Aliases can repeat one YAML node any number of times: the work for a node (a proxy, a group's
// name, URL and interval, a rule) is done once and reused, and what the repeats add to the answer
// is held to ConvertLimits.
ConvertedSource convertClashYaml(const std::string &yaml)
{
    // The optional lets parsing happen inside the try block while the document stays alive for the
    // whole function. The nodes read from it, and the identities used as map keys below, are
    // needed until the end.
    std::optional<YamlDocument> document;
    try {
        document.emplace(yaml);
    } catch (const YamlError &e) {
        throw ConvertError(std::string("clash: invalid YAML: ") + e.what());
    }
    const YamlNode root = document->root();
    // convertAndTell() compares this message word for word to decide whether to go on and try
    // share links. Changing the text here without changing it there would turn that fallback into
    // an error.
    if (!root.isMap() || !root["proxies"] || !root["proxies"].isSequence())
        throw ConvertError("clash: no proxies list");

    ConvertedSource source;
    AnswerBudget budget;
    std::string firstError;
    struct ConvertedProxy {
        std::optional<Json> proxy; // none when the entry is unusable
        std::size_t bytes = 0;
    };
    // Keyed by node identity, so aliases of one anchored entry share a single conversion. A failed
    // entry stays in the map without a proxy, which keeps its repeats from being converted again.
    std::unordered_map<const void *, ConvertedProxy> convertedProxies;
    std::size_t i = 0;
    for (const YamlNode proxy : root["proxies"]) {
        // Counts list entries, unusable ones and repeats included. It stands outside the try
        // blocks, so passing the limit ends the conversion instead of being noted as one bad
        // entry.
        checkProxyCount(i + 1);
        if (!proxy.anchored()) {
            // Occurs once: converted straight into the list.
            try {
                Json out = clashProxy(proxy, "proxies[" + std::to_string(i) + "]");
                budget.spend(answerBytes(out));
                source.proxies.push_back(std::move(out));
            } catch (const ConvertError &e) {
                if (firstError.empty())
                    firstError = e.what();
            }
            ++i;
            continue;
        }
        auto [entry, fresh] = convertedProxies.try_emplace(proxy.identity());
        if (fresh) {
            // A repeat of a failed entry needs no message: its first occurrence set one.
            try {
                Json out = clashProxy(proxy, "proxies[" + std::to_string(i) + "]");
                entry->second.bytes = answerBytes(out);
                entry->second.proxy = std::move(out);
            } catch (const ConvertError &e) {
                if (firstError.empty())
                    firstError = e.what();
            }
        }
        // Each repeat is charged and copied again, because each becomes an outbound of its own.
        // The copies still share a tag here; uniqueTags() separates them below.
        if (entry->second.proxy) {
            budget.spend(entry->second.bytes);
            source.proxies.push_back(*entry->second.proxy);
        }
        ++i;
    }
    convertedProxies.clear();
    // One usable proxy is enough to continue, and errors from other entries are then not reported.
    // With none, the first error explains why.
    if (source.proxies.empty())
        throw ConvertError(firstError.empty() ? std::string("clash: no proxies") : firstError);

    UniqueTags tags;
    std::unordered_map<std::string, std::string> names; // clash name -> tag
    // Proxies take their tags before the groups do, so a group named like a proxy is the one that
    // gets a suffix. DIRECT and REJECT are set afterwards and replace any proxy of that name as a
    // target: a proxy called "DIRECT" keeps its tag, but rules naming DIRECT lead to "direct".
    uniqueTags(source.proxies, tags, &names);
    names["DIRECT"] = "direct";
    names["REJECT"] = "block";

    const YamlNode groups = root["proxy-groups"];
    struct GroupHeader {
        std::string name;
        std::string type;
        YamlNode members;
    };
    std::unordered_map<const void *, GroupHeader> headers;
    // Groups need two passes. This first one gives each usable group its tag and enters it in
    // `names`; the second resolves members, so a group may list another that appears later in the
    // input.
    std::vector<std::pair<YamlNode, std::string>> pending;
    if (groups && groups.isSequence()) {
        for (const YamlNode group : groups) {
            auto [entry, fresh] = headers.try_emplace(group.identity());
            // An entry that is not a map keeps an empty header, and the empty name makes the check
            // below skip it.
            if (fresh && group.isMap())
                entry->second = {scalar(group, "name"), scalar(group, "type"), group["proxies"]};
            const std::string &name = entry->second.name;
            if (name.empty() || !knownGroupType(entry->second.type))
                continue;
            if (pending.size() == ConvertLimits::maxGroups)
                throw ConvertError(
                    "clash: too many proxy groups: more than " + std::to_string(ConvertLimits::maxGroups));
            std::string tag = tags.take(name);
            // The tag is counted twice: it is written in the group's own outbound and again in the
            // member list of the "proxy" selector.
            budget.spend(2 * tag.size() + 64);
            // Overwrites any earlier meaning of the name. When a proxy and a group are both called
            // "X", members and rules naming X lead to the group's tag "X (2)".
            names[name] = tag;
            pending.emplace_back(group, std::move(tag));
        }
    }
    // What each listed node names (null: nothing known); aliases of one long name look it up once.
    std::unordered_map<const void *, const std::string *> listedTags;
    struct GroupTest {
        std::string url;
        std::string interval;
    };
    std::unordered_map<const void *, GroupTest> tests;
    std::size_t listed = 0;
    for (const auto &[group, tag] : pending) {
        const GroupHeader &header = headers.at(group.identity());
        const std::string &type = header.type;
        Json out = Json::object();
        out["type"] = type == "select" ? "selector" : "urltest";
        out["tag"] = tag;
        Json members = Json::array();
        const YamlNode &list = header.members;
        if (list && list.isSequence()) {
            for (const auto &item : list) {
                // The count runs over all groups together and rises before the item is looked at,
                // so repeats and unusable items use up the limit too.
                if (++listed > ConvertLimits::maxGroupMembers)
                    throw ConvertError("clash: proxy groups list more than "
                        + std::to_string(ConvertLimits::maxGroupMembers) + " members in all");
                if (!item.isScalar())
                    continue;
                auto [entry, fresh] = listedTags.try_emplace(item.identity(), nullptr);
                if (fresh) {
                    auto it = names.find(std::string(item.scalar()));
                    // The pointer leads into `names`, which is not changed after the first pass.
                    // Adding or erasing names during this loop could leave cached answers stale.
                    entry->second = it == names.end() ? nullptr : &it->second;
                }
                const std::string *member = entry->second;
                // A group that lists its own name is not made a member of itself. The comparison
                // uses tags, since those are what the runtime sees.
                if (member && *member != tag) {
                    budget.spend(member->size() + 4);
                    members.push_back(*member);
                }
            }
        }
        // Covers a missing list as well as one whose names are all unknown, so every group has at
        // least one member.
        if (members.empty())
            members.push_back("direct");
        out["outbounds"] = members;
        if (type != "select") {
            auto [entry, fresh] = tests.try_emplace(group.identity());
            if (fresh) {
                entry->second.url = scalar(group, "url", defaultTestUrl());
                const std::string interval = scalar(group, "interval", "300");
                // The checks run left to right, so std::stoi sees only one to six digits and
                // cannot throw. "600" gives "600s", while "0", "5m" and an empty value give
                // "300s".
                entry->second.interval = (interval.find_first_not_of("0123456789") == std::string::npos
                                             && !interval.empty() && interval.size() < 7 && std::stoi(interval) > 0)
                    ? interval + "s"
                    : std::string("300s");
            }
            budget.spend(entry->second.url.size());
            out["url"] = entry->second.url;
            out["interval"] = entry->second.interval;
        }
        source.groups.push_back(out);
    }
    // Has to wait until every group is built, as it follows the members by tag through the
    // finished list.
    checkGroupNesting(source.groups);

    const YamlNode rules = root["rules"];
    if (rules && rules.isSequence()) {
        std::unordered_map<const void *, ClashRule> parsed;
        for (const auto &item : rules) {
            if (!item.isScalar())
                continue;
            auto [entry, fresh] = parsed.try_emplace(item.identity());
            if (fresh) {
                // A line that converts to nothing is cached as well, so its repeats cost only a
                // lookup.
                entry->second = clashRule(item.scalar(), names);
                if (entry->second.rule)
                    entry->second.bytes = compactJson(*entry->second.rule).size();
            }
            const ClashRule &rule = entry->second;
            if (rule.finalTarget)
                source.finalTarget = *rule.finalTarget;
            if (rule.rule) {
                // A repeated rule is added at each place it occurs, which keeps the input's rule
                // order, and is charged each time.
                budget.spend(rule.bytes);
                source.rules.push_back(*rule.rule);
            }
        }
    }
    return source;
}

// Takes a count, not an index, so a caller that is about to add entry i passes i + 1. Exactly
// maxProxies is accepted.
void checkProxyCount(std::size_t count)
{
    if (count > ConvertLimits::maxProxies)
        throw ConvertError("too many proxies: more than " + std::to_string(ConvertLimits::maxProxies));
}

// Takes the source by value because its groups, proxies and rules are moved into the result. At
// least one proxy is required, as the "auto" urltest would otherwise have no members.
std::string assembleConfig(ConvertedSource source)
{
    if (source.proxies.empty())
        throw ConvertError("no proxies found");
    // The member lists must be collected before the outbounds are filled below, since moving a
    // proxy or group out leaves no tag to read. "proxy" offers auto, then the groups, then the
    // proxies; "auto" tests the proxies alone.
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
    // Input without a MATCH line that resolved, share links included, sends unmatched traffic to
    // the "proxy" selector.
    route["final"] = source.finalTarget.empty() ? std::string("proxy") : source.finalTarget;
    config["route"] = std::move(route);
    // What we produce must run; a failure here is a converter fault, reported clearly. Text that
    // holds exactly the built values is checked as built, without parsing it back; text whose
    // invalid UTF-8 was replaced may read differently (two tags can become one) and is checked as
    // written.
    std::string text;
    std::string error;
    try {
        // The strict handler throws type_error on invalid UTF-8, which is what leads to the
        // replacing branch. The dump comes before the check, so the built values are checked only
        // when they can be written unchanged.
        text = config.dump(2, ' ', false, Json::error_handler_t::strict);
        error = checkConfigValue(config);
    } catch (const Json::type_error &) {
        text = config.dump(2, ' ', false, Json::error_handler_t::replace);
        error = checkConfig(text);
    }
    if (!error.empty())
        throw ConvertError("converted configuration is invalid: " + error);
    // Measures the finished text with its indentation, which the running budget leaves out. Share
    // links never pass through that budget, so in this code their answer is measured only here.
    if (text.size() > ConvertLimits::maxAnswerBytes)
        answerTooLarge();
    return text;
}

std::string convertToSingBox(const std::string &input)
{
    return convertAndTell(input).text;
}

SingBoxAnswer convertAndTell(const std::string &input)
{
    // Leading whitespace is skipped just to find the first significant character; the parsers
    // below still get the whole input.
    const auto begin = input.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        throw ConvertError("empty input");
    // A leading brace commits to JSON: if parsing fails or the expected keys are absent, the other
    // formats are not tried.
    if (input[begin] == '{') {
        Json root;
        try {
            root = Json::parse(input);
        } catch (const Json::exception &e) {
            throw ConvertError(std::string("invalid JSON: ") + e.what());
        }
        // Any one of these keys marks a sing-box configuration. The original text is returned, not
        // a dump of `root`, so its formatting survives; the false says that nothing was converted.
        if (root.contains("outbounds") || root.contains("inbounds") || root.contains("route"))
            return {input, false};
        throw ConvertError("JSON input is not a sing-box configuration");
    }
    // A cheap test before the YAML parser runs. The word can also occur inside other input, e.g.
    // in a link's name, so the one error saying that there is no such list falls through to share
    // links, and any other error is passed on.
    if (input.find("proxies") != std::string::npos) {
        try {
            ConvertedSource source = convertClashYaml(input);
            return {assembleConfig(std::move(source)), true};
        } catch (const ConvertError &e) {
            if (std::string(e.what()) != "clash: no proxies list")
                throw;
        }
    }
    // The text is tried as plain links first and decoded as Base64 only if that finds none.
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
    UniqueTags tags;
    // No name map is passed, because share links bring no groups or rules that could refer to a
    // proxy by its old name.
    uniqueTags(source.proxies, tags);
    return {assembleConfig(std::move(source)), true};
}

} // namespace quorvane::refcore
