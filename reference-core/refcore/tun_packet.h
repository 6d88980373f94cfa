#pragma once
// IP packets as a TUN device carries them (no link header): reads the IPv4/IPv6 header and the
// TCP or UDP ports behind it, rewrites addresses and ports in place with the checksums kept
// right (incremental update), and builds UDP packets for answers the core sends back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::refcore {

struct IpAddress {
    std::uint8_t family = 0; // 4 or 6
    std::array<std::uint8_t, 16> bytes {}; // IPv4 in the first four

    std::size_t size() const { return family == 6 ? 16 : 4; }
    std::string toString() const;
    static std::optional<IpAddress> fromString(const std::string &text);
    // This address plus `delta` (last bytes, with carry); used to find a neighbour in a subnet.
    IpAddress offset(int delta) const;
    bool inPrefix(const IpAddress &network, int prefix) const;

    bool operator==(const IpAddress &other) const = default;
};

struct IpEndpoint {
    IpAddress address;
    std::uint16_t port = 0;
    bool operator==(const IpEndpoint &other) const = default;
};

// One TCP or UDP flow as seen from the device: source (the local program) and destination.
struct FlowKey {
    IpEndpoint source;
    IpEndpoint destination;
    bool operator==(const FlowKey &other) const = default;
};

struct FlowKeyHash {
    std::size_t operator()(const FlowKey &key) const;
};

namespace ipproto {
constexpr std::uint8_t tcp = 6;
constexpr std::uint8_t udp = 17;
} // namespace ipproto

namespace tcpflag {
constexpr std::uint8_t fin = 0x01;
constexpr std::uint8_t syn = 0x02;
constexpr std::uint8_t rst = 0x04;
constexpr std::uint8_t ack = 0x10;
} // namespace tcpflag

struct ParsedPacket {
    std::uint8_t version = 0; // 4 or 6
    std::uint8_t protocol = 0; // ipproto::tcp or ipproto::udp
    std::size_t length = 0; // bytes of the packet by its header (may be less than what was read)
    std::size_t transportOffset = 0;
    std::size_t payloadOffset = 0;
    std::size_t payloadLength = 0;
    std::uint8_t tcpFlags = 0;
    FlowKey flow;
};

// nullopt for anything but a whole, well-formed IPv4/IPv6 packet carrying TCP or UDP
// (fragments, other protocols, truncated or inconsistent headers).
std::optional<ParsedPacket> parsePacket(const std::uint8_t *data, std::size_t size);

// Replaces the packet's source and destination (address and port), updating the IPv4 header
// checksum and the TCP/UDP checksum. The new addresses have the packet's family.
void rewriteFlow(
    std::uint8_t *data, const ParsedPacket &packet, const IpEndpoint &source, const IpEndpoint &destination);

// A complete IPv4 or IPv6 UDP packet (checksums set) from `source` to `destination`.
std::vector<std::uint8_t> buildUdpPacket(
    const IpEndpoint &source, const IpEndpoint &destination, const std::uint8_t *payload, std::size_t size);

} // namespace quorvane::refcore
