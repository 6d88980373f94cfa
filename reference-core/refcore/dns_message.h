#pragma once
// The parts of DNS messages (RFC 1035) the TUN inbound needs: the question of a query, the
// addresses an answer gives for names (so later connections to them can be routed by name), and
// an error answer built from a query.

#include "refcore/tun_packet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::refcore {

struct DnsQuestion {
    std::uint16_t id = 0;
    std::string name; // lower case, without the final dot
    std::uint16_t type = 0;
};

namespace dnsrcode {
constexpr std::uint8_t serverFailure = 2;
constexpr std::uint8_t refused = 5;
} // namespace dnsrcode

// The first question of a query (QR clear, one or more questions); nullopt when malformed.
std::optional<DnsQuestion> parseDnsQuery(const std::uint8_t *data, std::size_t size);

// The A and AAAA records of a response, each with the name it answers (CNAME chains are followed
// back to the question's name). Malformed or truncated input gives what was read before the fault.
std::vector<std::pair<std::string, IpAddress>> dnsAnswerAddresses(const std::uint8_t *data, std::size_t size);

// The 16-bit identifier of a message; 0 for fewer than two bytes.
std::uint16_t dnsMessageId(const std::uint8_t *data, std::size_t size);

// A response to `query` with no answers and the given code (the question copied back).
std::vector<std::uint8_t> dnsErrorResponse(const std::uint8_t *query, std::size_t size, std::uint8_t rcode);

} // namespace quorvane::refcore
