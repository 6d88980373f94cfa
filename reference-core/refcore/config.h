#pragma once
// The configuration subset this core runs, read from sing-box JSON. Parsing validates: a bad
// configuration fails with ConfigError whose text names the path, e.g.
// `outbounds[3]: unknown outbound type "foo"`.

#include "refcore/json.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::refcore {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The TUN device's address when a `tun` inbound names none.
inline constexpr const char *defaultTunAddress = "172.18.0.1/30";

struct InboundConfig {
    std::string type;
    std::string tag;
    std::string listen = "127.0.0.1";
    int listenPort = 0;
    bool setSystemProxy = false;
    // tun: the device's addresses as "address/prefix" (IPv4 and IPv6), its MTU and routing.
    std::vector<std::string> address;
    // The device's packets never leave the machine (the kernel's stack terminates them), so the
    // largest MTU costs nothing and carries a stream with the fewest packets.
    int mtu = 65535;
    std::string interfaceName;
    bool autoRoute = false;
    bool strictRoute = false;
    std::string stack; // "system", "gvisor" or "mixed": one engine here (see tun_inbound.h)
    std::vector<std::string> routeExcludeAddress;
};

// One DNS server of the profile: a plain address ("udp"/"tcp"), its port and the outbound its
// queries take ("" routes them like any destination).
struct DnsServerConfig {
    std::string tag;
    std::string protocol; // "udp" or "tcp"; other kinds are kept out of the list
    std::string server;
    int port = 53;
    std::string detour;
};

struct OutboundConfig {
    std::string type;
    std::string tag;
    std::string server;
    int serverPort = 0;
    std::string username;
    std::string password;
    // Groups (selector, urltest).
    std::vector<std::string> members;
    std::string defaultMember;
    std::string url;
    int intervalMs = 180000;
    int toleranceMs = 50;

    bool isGroup() const { return type == "selector" || type == "urltest"; }
};

struct Cidr {
    std::string network; // parsed lazily by the router (QHostAddress form)
};

struct RouteRule {
    std::vector<std::string> domain;
    std::vector<std::string> domainSuffix;
    std::vector<std::string> domainKeyword;
    std::vector<std::string> ipCidr;
    std::vector<int> port;
    std::optional<std::string> clashMode;
    std::string outbound; // "" when the rule has no route target
    std::string action; // "" or "route" routes; "reject" blocks; others are skipped
    bool unsupported = false; // has a condition this core cannot evaluate: never matches
};

struct CoreConfig {
    int logLevel = 4; // sing-box numbering: 0 panic ... 6 trace; records above it are dropped
    bool logDisabled = false;
    std::vector<InboundConfig> inbounds;
    std::vector<OutboundConfig> outbounds;
    std::vector<RouteRule> rules;
    std::string finalOutbound;
    std::optional<std::string> defaultMode; // "Rule", "Global" or "Direct"
    // The profile's plain DNS servers this core can ask, `dns.final` (or the first) first.
    std::vector<DnsServerConfig> dnsServers;

    const OutboundConfig *findOutbound(const std::string &tag) const;
};

// "a.b.c.d/n" or "x::y/n" split into address and prefix length; false when either part is invalid.
bool parseCidr(const std::string &text, std::string &address, int &prefix);

// Log level names in sing-box order; -1 for an unknown name.
int logLevelFromName(const std::string &name);

// Known outbound types; the ones this core can carry traffic through.
bool isKnownOutboundType(const std::string &type);
bool isCarriedOutboundType(const std::string &type);

// Parses and validates; throws ConfigError. The ...Value forms take a configuration already held
// as JSON.
CoreConfig parseConfig(const std::string &text);
CoreConfig parseConfigValue(const Json &root);
// "" when valid, else the error text.
std::string checkConfig(const std::string &text);
std::string checkConfigValue(const Json &root);

} // namespace quorvane::refcore
