/*
 * Supplies default settings, merges changes into existing ones, and turns the proxy-related fields
 * into an inbound for the core.
 */
#include "domain/singbox_config.h"

using namespace Qt::StringLiterals;

namespace quorvane {

SingboxConfig SingboxConfig::defaults()
{
    SingboxConfig config;
    config.mixedPort = defaultMixedPort;
    config.logLevel = LogLevel::info;
    config.externalControllerAddr = defaultExternalControllerAddr();
    config.portEnabled = false;
    return config;
}

SingboxConfig SingboxConfig::copyWith(const SingboxConfig &changes) const
{
    // The test is for presence, not truth, so an allowLan set to false does replace true. A set
    // tun replaces the whole TunConfig, even if its enable is unset.
    const auto pick = [](const auto &change, const auto &current) { return change ? change : current; };
    // Values are matched by position, so they must follow the declaration order; a new field left
    // out here would be lost on each copy.
    return SingboxConfig {
        pick(changes.mixedPort, mixedPort),
        pick(changes.allowLan, allowLan),
        pick(changes.mode, mode),
        pick(changes.logLevel, logLevel),
        pick(changes.ipv6, ipv6),
        pick(changes.tun, tun),
        pick(changes.externalController, externalController),
        pick(changes.externalControllerAddr, externalControllerAddr),
        pick(changes.portEnabled, portEnabled),
        pick(changes.systemProxy, systemProxy),
    };
}

Json SingboxConfig::toMixedInbound() const
{
    Json inbound = Json::object();
    inbound["type"] = "mixed";
    inbound["tag"] = "mixed-in";
    inbound["listen"] = allowLan.value_or(false) ? "0.0.0.0" : "127.0.0.1";
    inbound["listen_port"] = mixedPort.value_or(defaultMixedPort);
    if (systemProxy.value_or(false))
        inbound["set_system_proxy"] = true;
    return inbound;
}

} // namespace quorvane
