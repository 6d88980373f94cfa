#pragma once
// The user's core settings: local proxy port, LAN access, IPv6, outbound mode, log level, Clash
// API and the two ways of capturing traffic (system proxy and TUN). Every field may be unset,
// meaning the user has not chosen; each consumer decides what an unset field means.

#include "domain/enums.h"
#include "utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

inline constexpr std::int64_t defaultMixedPort = 7890;
inline QString defaultExternalControllerAddr()
{
    return QStringLiteral("127.0.0.1:9090");
}

struct TunConfig {
    std::optional<bool> enable{};
};

// Records have no value equality: each new record counts as a change for its observers.
// copyWith takes a record of changes, e.g. config.copyWith({.mixedPort = 1080}); every field set
// in it replaces the field, unset ones keep it, so copyWith can change a field but never clear it.
struct SingboxConfig {
    std::optional<std::int64_t> mixedPort{};
    std::optional<bool> allowLan{};
    std::optional<Mode> mode{};
    std::optional<LogLevel> logLevel{};
    std::optional<bool> ipv6{};
    std::optional<TunConfig> tun{}; // lives only in memory, never in the settings file
    std::optional<bool> externalController{};
    std::optional<QString> externalControllerAddr{};
    std::optional<bool> portEnabled{};
    std::optional<bool> systemProxy{};

    // Port 7890, level info, Clash API address 127.0.0.1:9090, port_enabled false; the rest unset.
    static SingboxConfig defaults();
    SingboxConfig copyWith(const SingboxConfig &changes) const;

    // TUN mode counts as on only where `tun` is set and its `enable` is true.
    bool tunEnabled() const { return tun && tun->enable.value_or(false); }

    // The mixed inbound: "type" "mixed", "tag" "mixed-in", "listen" ("0.0.0.0" where allowLan is
    // true, else "127.0.0.1"), "listen_port" (7890 where unset) and, only where systemProxy is
    // true, "set_system_proxy" true.
    Json toMixedInbound() const;
};

} // namespace quorvane
