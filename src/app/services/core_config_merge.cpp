#include "services/core_config_merge.h"

#include "utils/errors.h"
#include "utils/json.h"
#include "utils/json_split.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The program brings its own local listeners; the profile's are dropped.
constexpr std::array<std::string_view, 6> localListenerTypes {"mixed", "http", "socks", "tun", "redirect", "tproxy"};

// The members the merge may change; they are small and decoded.
bool isChangedMember(std::string_view name)
{
    return name == "inbounds" || name == "log" || name == "experimental" || name == "dns";
}

bool isLocalListener(const Json &inbound)
{
    const auto type = inbound.find("type");
    if (type == inbound.end() || !type->is_string())
        return false;
    const std::string &name = type->get_ref<const std::string &>();
    return std::find(localListenerTypes.begin(), localListenerTypes.end(), name) != localListenerTypes.end();
}

// The member `key` of `root` as an object to change, created empty (at the end) where absent
// or null; a member of another type fails.
Json &objectMember(Json &root, const char *key)
{
    if (optObject(root, key) == nullptr)
        root[key] = Json::object();
    return root[key];
}

Json tunInbound(const SingboxConfig &config, TunStack stack)
{
    Json address = Json::array({"172.18.0.1/30"});
    if (config.ipv6.value_or(false))
        address.push_back("fdfe:dcba:9876::1/126");
    Json inbound = Json::object();
    inbound["type"] = "tun";
    inbound["tag"] = "tun-in";
    inbound["auto_route"] = true;
    inbound["strict_route"] = true;
    inbound["stack"] = toStdString(memberName(stack));
    inbound["route_exclude_address"] = Json::array({"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"});
    inbound["address"] = std::move(address);
    return inbound;
}

void mergeInbounds(Json &root, const SingboxConfig &config, TunStack stack)
{
    Json kept = Json::array();
    if (const Json *inbounds = optArray(root, "inbounds")) {
        for (const Json &inbound : *inbounds) {
            if (inbound.is_object() && !isLocalListener(inbound))
                kept.push_back(inbound);
        }
    }
    if (config.portEnabled.value_or(false) || config.systemProxy.value_or(false))
        kept.push_back(config.toMixedInbound());
    if (config.tunEnabled())
        kept.push_back(tunInbound(config, stack));
    if (kept.empty())
        root.erase("inbounds");
    else
        root["inbounds"] = std::move(kept);
}

void mergeClashApi(Json &root, const SingboxConfig &config)
{
    if (!config.externalController.value_or(false)) {
        const Json *present = optObject(root, "experimental");
        if (present == nullptr)
            return;
        Json &experimental = root["experimental"];
        experimental.erase("clash_api");
        if (experimental.empty())
            root.erase("experimental");
        return;
    }
    Json &experimental = objectMember(root, "experimental");
    Json &clashApi = objectMember(experimental, "clash_api");
    clashApi["external_controller"]
        = toStdString(config.externalControllerAddr.value_or(defaultExternalControllerAddr()));
    if (config.mode)
        clashApi["default_mode"] = toStdString(singboxName(*config.mode));
}

} // namespace

std::string mergeProfileConfig(std::string_view profile, const SingboxConfig &config, TunStack stack)
{
    // Only four members change; the rest (outbounds, rules: nearly all of a large profile) is
    // checked and copied without building a tree.
    const JsonSplitObject split = splitJsonObject(profile, maxProfileNesting, "profile");

    // The members to change, decoded, in their order; a repeated name counts once, with its
    // last value, where it first appeared (as a decoder reads it).
    Json changed = Json::object();
    std::unordered_map<std::string_view, std::size_t> slot; // name -> position in `order`
    std::vector<std::size_t> order; // per name, first-appearance order: its last member
    for (std::size_t i = 0; i < split.members.size(); ++i) {
        const JsonSplitMember &member = split.members[i];
        const auto [it, fresh] = slot.try_emplace(member.name, order.size());
        if (fresh)
            order.push_back(i);
        else
            order[it->second] = i;
        if (isChangedMember(member.name))
            changed[member.name] = parseJson(split.value(member));
    }

    mergeInbounds(changed, config, stack);
    if (config.logLevel) {
        Json &log = objectMember(changed, "log");
        log["level"] = toStdString(singboxName(*config.logLevel));
    }
    mergeClashApi(changed, config);
    if (config.ipv6) {
        Json &dns = objectMember(changed, "dns");
        dns["strategy"] = *config.ipv6 ? "prefer_ipv6" : "ipv4_only";
    }

    std::string out;
    out.reserve(split.compact.size() + 1024);
    out.push_back('{');
    bool first = true;
    const auto separate = [&] {
        if (!first)
            out.push_back(',');
        first = false;
    };
    std::vector<std::string_view> written;
    for (std::size_t index : order) {
        const JsonSplitMember &member = split.members[index];
        if (!isChangedMember(member.name)) {
            separate();
            out.append(split.key(member));
            out.push_back(':');
            out.append(split.value(member));
            continue;
        }
        const auto found = changed.find(member.name);
        if (found == changed.end())
            continue; // removed
        separate();
        out.append(split.key(member));
        out.push_back(':');
        out.append(toCompactJson(*found));
        written.push_back(member.name);
    }
    for (const auto &[name, value] : changed.items()) {
        if (std::find(written.begin(), written.end(), name) != written.end())
            continue;
        separate();
        out.append(toCompactJson(Json(name)));
        out.push_back(':');
        out.append(toCompactJson(value));
    }
    out.push_back('}');
    return out;
}

} // namespace quorvane
