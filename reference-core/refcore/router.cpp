/*
 * Turns a host, port and mode into the outbound that carries the connection. The constructor
 * prepares lookup tables: tag to position, group to member in use, and parsed subnets for each
 * rule. route walks the rules through matches and gives the winning tag to resolve, which follows
 * groups through find and current. The configuration is held by reference, so it must outlive the
 * router and its rules and outbounds must stay in place.
 */
#include "refcore/router.h"

#include <algorithm>
#include <cctype>

namespace quorvane::refcore {

namespace {
std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // bytes above 127 can have as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size test comes first because the subtraction would wrap for a suffix longer than the
    // text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

Router::Router(const CoreConfig &config)
    : _config(config)
{
    for (std::size_t i = 0; i < config.outbounds.size(); ++i) {
        // emplace keeps an existing entry, so a repeated tag means the earliest outbound that has
        // it.
        if (!config.outbounds[i].tag.empty())
            _index.emplace(config.outbounds[i].tag, i);
    }
    for (const auto &out : config.outbounds) {
        if (out.type == "selector" && _globalGroup.empty())
            _globalGroup = out.tag;
        if (out.isGroup())
            _current[out.tag] = out.defaultMember.empty() ? out.members.front() : out.defaultMember;
    }
    if (_index.count("GLOBAL") && find("GLOBAL")->isGroup())
        _globalGroup = "GLOBAL";
    for (const auto &rule : config.rules) {
        std::vector<std::pair<QHostAddress, int>> cidrs;
        for (const auto &text : rule.ipCidr) {
            auto subnet = QHostAddress::parseSubnet(QString::fromStdString(text));
            if (subnet.first.isNull()) {
                QHostAddress single(QString::fromStdString(text));
                if (!single.isNull())
                    subnet = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
            }
            // Text that is neither a subnet nor an address is dropped. A rule left with no subnet
            // this way still counts as having an address condition in matches, so it does not turn
            // into a match for everything.
            if (!subnet.first.isNull())
                cidrs.push_back(subnet);
        }
        // Pushed even when empty, so that _cidrs and the rules share the same indexes.
        _cidrs.push_back(std::move(cidrs));
    }
}

const OutboundConfig &Router::builtinDirect()
{
    static const OutboundConfig direct = [] {
        OutboundConfig out;
        out.type = out.tag = "direct";
        return out;
    }();
    return direct;
}

const OutboundConfig &Router::builtinBlock()
{
    static const OutboundConfig block = [] {
        OutboundConfig out;
        out.type = out.tag = "block";
        return out;
    }();
    return block;
}

const OutboundConfig *Router::find(const std::string &tag) const
{
    auto it = _index.find(tag);
    return it == _index.end() ? nullptr : &_config.outbounds[it->second];
}

std::string Router::current(const OutboundConfig &group) const
{
    auto it = _current.find(group.tag);
    return it == _current.end() ? std::string() : it->second;
}

const OutboundConfig *Router::resolve(const std::string &tag) const
{
    const OutboundConfig *out = find(tag);
    // Groups may nest; a cycle ends at the depth bound instead of looping.
    for (int depth = 0; out && out->isGroup(); ++depth) {
        if (depth > 32)
            return nullptr;
        // A group without a current member gives an empty tag, which is not in the index, so the
        // walk ends with nullptr.
        out = find(current(*out));
    }
    return out;
}

bool Router::matches(const RouteRule &rule, const std::string &host, int port, const std::string &mode) const
{
    if (rule.unsupported)
        return false;
    if (rule.clashMode && lower(*rule.clashMode) != lower(mode))
        return false;
    if (!rule.port.empty() && std::find(rule.port.begin(), rule.port.end(), port) == rule.port.end())
        return false;
    // The position comes from the rule's address, so callers must pass an element of _config.rules
    // itself, not a copy.
    const std::size_t index = static_cast<std::size_t>(&rule - _config.rules.data());
    const bool hasAddress
        = !rule.domain.empty() || !rule.domainSuffix.empty() || !rule.domainKeyword.empty() || !rule.ipCidr.empty();
    // Mode and port must both agree, while one hit among the address lists is enough. A rule with
    // port 443 and no address list takes every host on that port.
    if (!hasAddress)
        return true;
    const std::string name = lower(host);
    for (const auto &domain : rule.domain) {
        if (name == lower(domain))
            return true;
    }
    for (const auto &raw : rule.domainSuffix) {
        const std::string suffix = lower(raw);
        // ".example.com" matches a.example.com but not example.com; "example.com" matches both,
        // but not badexample.com.
        if (!suffix.empty() && suffix.front() == '.' ? endsWith(name, suffix)
                                                     : (name == suffix || endsWith(name, "." + suffix)))
            return true;
    }
    for (const auto &keyword : rule.domainKeyword) {
        if (name.find(lower(keyword)) != std::string::npos)
            return true;
    }
    // Names are not looked up here: a host that is not a literal address gives a null QHostAddress
    // and skips the subnets.
    const QHostAddress address(QString::fromStdString(host));
    if (!address.isNull()) {
        for (const auto &subnet : _cidrs[index]) {
            if (address.isInSubnet(subnet))
                return true;
        }
    }
    return false;
}

const OutboundConfig &Router::route(const std::string &host, int port, const std::string &mode) const
{
    auto leaf = [this](const std::string &tag) -> const OutboundConfig & {
        const OutboundConfig *out = resolve(tag);
        // An unknown tag or a group cycle blocks the connection instead of sending it out by
        // another way.
        return out ? *out : builtinBlock();
    };
    const std::string m = lower(mode);
    if (m == "direct")
        return builtinDirect();
    // Without a global group this mode falls through to the rules.
    if (m == "global" && !_globalGroup.empty())
        return leaf(_globalGroup);
    for (const auto &rule : _config.rules) {
        if (!matches(rule, host, port, mode))
            continue;
        if (rule.action == "reject")
            return builtinBlock();
        if (!rule.action.empty() && rule.action != "route")
            continue; // sniff, hijack-dns, ...: not a routing decision
        // A matching rule that names no outbound decides nothing, and the search goes on.
        if (!rule.outbound.empty())
            return leaf(rule.outbound);
    }
    if (!_config.finalOutbound.empty())
        return leaf(_config.finalOutbound);
    for (const auto &out : _config.outbounds) {
        if (!out.tag.empty())
            return leaf(out.tag);
    }
    return builtinDirect();
}

} // namespace quorvane::refcore
