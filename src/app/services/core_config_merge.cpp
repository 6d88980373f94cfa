#include "services/core_config_merge.h"

#include "utils/errors.h"
#include "utils/json.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The program brings its own local listeners; the profile's are dropped.
constexpr std::array<std::string_view, 6> localListenerTypes {"mixed", "http", "socks", "tun", "redirect", "tproxy"};

bool isLocalListener(const Json &inbound)
{
    const auto type = inbound.find("type");
    if (type == inbound.end() || !type->is_string())
        return false;
    const std::string &name = type->get_ref<const std::string &>();
    return std::find(localListenerTypes.begin(), localListenerTypes.end(), name) != localListenerTypes.end();
}

// Refuses text nested deeper than maxProfileNesting before the parser builds it: a linear scan
// that only follows brackets outside strings (the parser checks everything else).
void checkNesting(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxProfileNesting)
                throw FormatException(
                    u"JSON nested deeper than "_s + QString::number(maxProfileNesting) + u" levels"_s);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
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
    checkNesting(profile);
    Json root = parseJson(profile);
    expectObject(root, u"profile"_s);

    mergeInbounds(root, config, stack);
    if (config.logLevel) {
        Json &log = objectMember(root, "log");
        log["level"] = toStdString(singboxName(*config.logLevel));
    }
    mergeClashApi(root, config);
    if (config.ipv6) {
        Json &dns = objectMember(root, "dns");
        dns["strategy"] = *config.ipv6 ? "prefer_ipv6" : "ipv4_only";
    }
    return toCompactJson(root);
}

} // namespace quorvane
