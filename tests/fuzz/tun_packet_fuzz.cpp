// Packets read from the TUN device and the DNS messages inside them: the header reader, the
// in-place rewrite and the DNS readers take any bytes without reading or writing out of bounds,
// and a rewritten packet reads back with the flow it was given.
#include "refcore/dns_message.h"
#include "refcore/tun_packet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::refcore;
    std::vector<std::uint8_t> packet(data, data + size); // exact size: ASan sees any overrun
    if (const auto parsed = parsePacket(packet.data(), packet.size())) {
        if (parsed->length > size || parsed->payloadOffset + parsed->payloadLength != parsed->length)
            std::abort();
        FlowKey swapped {parsed->flow.destination, parsed->flow.source};
        swapped.source.port = static_cast<std::uint16_t>(swapped.source.port + 1);
        rewriteFlow(packet.data(), *parsed, swapped.source, swapped.destination);
        const auto again = parsePacket(packet.data(), packet.size());
        if (!again || !(again->flow == swapped) || again->length != parsed->length)
            std::abort();
        if (parsed->protocol == ipproto::udp) {
            const std::uint8_t *payload = packet.data() + parsed->payloadOffset;
            (void)parseDnsQuery(payload, parsed->payloadLength);
            (void)dnsAnswerAddresses(payload, parsed->payloadLength);
        }
    }
    // The whole input as a DNS message too.
    if (const auto question = parseDnsQuery(data, size)) {
        const auto reply = dnsErrorResponse(data, size, 2);
        if (reply.size() < 12 || (reply[2] & 0x80) == 0)
            std::abort();
    }
    for (const auto &[name, address] : dnsAnswerAddresses(data, size)) {
        if (name.size() > 253 || (address.family != 4 && address.family != 6))
            std::abort();
    }
    return 0;
}
