/*
 * Turns raw IP bytes into flows, and flows back into bytes. parsePacket() checks each length a
 * header claims against the bytes at hand and returns offsets; rewriteFlow() uses those offsets
 * unchecked, so it needs the same buffer that parsePacket() accepted. Rewriting adjusts checksums
 * by the difference between old and new fields, without reading the payload, while
 * buildUdpPacket() sums a new packet in full. Both share the one's-complement helpers at the top.
 * No state is kept between calls.
 */
#include "refcore/tun_packet.h"

#include <arpa/inet.h>

#include <cstring>

namespace quorvane::refcore {

namespace {

std::uint16_t read16(const std::uint8_t *p)
{
    // Built byte by byte, so the result is big-endian on any machine and `p` needs no alignment.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void write16(std::uint8_t *p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value & 0xff);
}

std::uint16_t fold(std::uint32_t sum)
{
    // One pass may not be enough: 0x1ffff becomes 0xffff + 1 = 0x10000, which still has a carry
    // and becomes 1 in the second pass.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// One's-complement sum of big-endian 16-bit words (an odd last byte padded with zero).
std::uint32_t sumWords(const std::uint8_t *p, std::size_t size, std::uint32_t sum = 0)
{
    // Carries gather in the upper half until fold(): 64 KiB add up to less than 2^31, so 32 bits
    // are enough. When calls are chained through `sum`, only the last piece may have an odd size,
    // because the padding ends the row of words.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += read16(p + i);
    if (size % 2)
        sum += static_cast<std::uint32_t>(p[size - 1]) << 8;
    return sum;
}

// Accumulates the change from `before` to `after` (equal sizes) for an incremental update.
void addChange(std::uint32_t &delta, const std::uint8_t *before, const std::uint8_t *after, std::size_t size)
{
    for (std::size_t i = 0; i < size; i += 2) {
        // The cast cuts the promoted complement back to 16 bits: ~0x0001 must count as 0xfffe, not
        // 0xfffffffe. `size` must be even.
        delta += static_cast<std::uint16_t>(~read16(before + i));
        delta += read16(after + i);
    }
}

// Checksum field after the words it covers changed by `delta` (RFC 1624: HC' = ~(~HC + ~m + m')).
void applyChange(std::uint8_t *field, std::uint32_t delta)
{
    // Example: the field is 0x1234 and a port changes from 0x0050 to 0x1f90. The delta is 0xffaf +
    // 0x1f90 = 0x11f3f, adding ~0x1234 = 0xedcb gives 0x20d0a, folding gives 0x0d0c, and the new
    // field is 0xf2f3.
    const std::uint32_t sum = static_cast<std::uint16_t>(~read16(field)) + delta;
    write16(field, static_cast<std::uint16_t>(~fold(sum)));
}

bool isIpv6ExtensionHeader(std::uint8_t next)
{
    return next == 0 || next == 43 || next == 60; // hop-by-hop, routing, destination options
}

} // namespace

std::string IpAddress::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family == 6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof(text)))
        return {};
    return text;
}

std::optional<IpAddress> IpAddress::fromString(const std::string &text)
{
    // The bytes start as zero and IPv4 fills only four of them. The defaulted operator== compares
    // all sixteen, so the unused ones have to stay equal.
    IpAddress address;
    if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.family = 4;
        return address;
    }
    if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.family = 6;
        return address;
    }
    return std::nullopt;
}

IpAddress IpAddress::offset(int delta) const
{
    IpAddress out = *this;
    int carry = delta;
    for (int i = static_cast<int>(size()) - 1; i >= 0 && carry != 0; --i) {
        const int value = out.bytes[static_cast<std::size_t>(i)] + carry;
        out.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
        carry = value >> 8; // arithmetic shift: -1 borrows from the next byte
    }
    return out;
}

bool IpAddress::inPrefix(const IpAddress &network, int prefix) const
{
    if (family != network.family || prefix < 0 || prefix > static_cast<int>(size() * 8))
        return false;
    // Whole bytes are compared first, then the leading bits of the next. A /30 gives whole = 3,
    // rest = 6 and mask 0xfc, so .1 and .2 match and .4 does not. With a full-length prefix rest
    // is 0, which keeps bytes[16] from being read for IPv6.
    const int whole = prefix / 8;
    if (std::memcmp(bytes.data(), network.bytes.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    if (const int rest = prefix % 8) {
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
        return (bytes[static_cast<std::size_t>(whole)] & mask)
            == (network.bytes[static_cast<std::size_t>(whole)] & mask);
    }
    return true;
}

std::size_t FlowKeyHash::operator()(const FlowKey &key) const
{
    std::size_t hash = 1469598103934665603ull;
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    // Source and destination are mixed in this order, so the two directions of a connection are
    // different keys.
    for (const IpEndpoint *end : {&key.source, &key.destination}) {
        mix(end->address.family);
        for (std::size_t i = 0; i < end->address.size(); ++i)
            mix(end->address.bytes[i]);
        mix(static_cast<std::uint8_t>(end->port >> 8));
        mix(static_cast<std::uint8_t>(end->port & 0xff));
    }
    return hash;
}

std::optional<ParsedPacket> parsePacket(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return std::nullopt;
    ParsedPacket packet;
    packet.version = data[0] >> 4;
    std::size_t offset = 0;
    std::uint8_t next = 0;
    if (packet.version == 4) {
        if (size < 20)
            return std::nullopt;
        // The low four bits count 32-bit words: 0x45 means 5 * 4 = 20 bytes. `total` may be
        // smaller than `size`, and bytes after it are ignored.
        const std::size_t headerLength = static_cast<std::size_t>(data[0] & 0x0f) * 4;
        const std::size_t total = read16(data + 2);
        if (headerLength < 20 || total < headerLength || total > size)
            return std::nullopt;
        // The mask leaves out the don't-fragment bit 0x4000, so such packets pass. Later fragments
        // carry no ports, so no flow could be read from them.
        if ((read16(data + 6) & 0x3fff) != 0) // more fragments, or a fragment offset
            return std::nullopt;
        packet.length = total;
        next = data[9];
        offset = headerLength;
        packet.flow.source.address.family = 4;
        packet.flow.destination.address.family = 4;
        std::memcpy(packet.flow.source.address.bytes.data(), data + 12, 4);
        std::memcpy(packet.flow.destination.address.bytes.data(), data + 16, 4);
    } else if (packet.version == 6) {
        if (size < 40)
            return std::nullopt;
        // Unlike the IPv4 field, this length does not include the fixed 40-byte header.
        const std::size_t total = 40 + static_cast<std::size_t>(read16(data + 4));
        if (total > size)
            return std::nullopt;
        packet.length = total;
        next = data[6];
        offset = 40;
        // The length byte counts 8-byte units after the first: 0 means 8 bytes, 1 means 16.
        // `offset` may jump past `total` here, which the next round or the TCP/UDP check catches.
        // A fragment header (44) ends the loop and is refused as an unknown protocol.
        for (int hops = 0; isIpv6ExtensionHeader(next); ++hops) {
            if (hops == 8 || offset + 8 > total)
                return std::nullopt;
            const std::size_t extension = (static_cast<std::size_t>(data[offset + 1]) + 1) * 8;
            next = data[offset];
            offset += extension;
        }
        packet.flow.source.address.family = 6;
        packet.flow.destination.address.family = 6;
        std::memcpy(packet.flow.source.address.bytes.data(), data + 8, 16);
        std::memcpy(packet.flow.destination.address.bytes.data(), data + 24, 16);
    } else {
        return std::nullopt;
    }
    packet.protocol = next;
    packet.transportOffset = offset;
    if (next == ipproto::tcp) {
        if (offset + 20 > packet.length)
            return std::nullopt;
        const std::size_t headerLength = static_cast<std::size_t>(data[offset + 12] >> 4) * 4;
        if (headerLength < 20 || offset + headerLength > packet.length)
            return std::nullopt;
        packet.tcpFlags = data[offset + 13];
        packet.payloadOffset = offset + headerLength;
    } else if (next == ipproto::udp) {
        if (offset + 8 > packet.length)
            return std::nullopt;
        const std::size_t udpLength = read16(data + offset + 4);
        if (udpLength < 8 || offset + udpLength > packet.length)
            return std::nullopt;
        packet.payloadOffset = offset + 8;
        // The packet now ends where UDP says, so trailing bytes do not count as payload: offset 20
        // with UDP length 12 gives a payload of 4 bytes at 28.
        packet.length = offset + udpLength;
    } else {
        return std::nullopt;
    }
    packet.payloadLength = packet.length - packet.payloadOffset;
    // TCP and UDP both begin with the source and destination ports, so one read serves both.
    packet.flow.source.port = read16(data + offset);
    packet.flow.destination.port = read16(data + offset + 2);
    return packet;
}

void rewriteFlow(
    std::uint8_t *data, const ParsedPacket &packet, const IpEndpoint &source, const IpEndpoint &destination)
{
    const std::size_t addressSize = packet.version == 6 ? 16 : 4;
    std::uint8_t *sourceField = data + (packet.version == 6 ? 8 : 12);
    std::uint8_t *destinationField = sourceField + addressSize;
    std::uint8_t *ports = data + packet.transportOffset;

    // Two sums are kept because the IPv4 header checksum covers only the addresses, while the TCP
    // or UDP checksum covers the ports and, through its pseudo-header, the addresses too. IPv6 has
    // no header checksum.
    std::uint32_t addressDelta = 0;
    addChange(addressDelta, sourceField, source.address.bytes.data(), addressSize);
    addChange(addressDelta, destinationField, destination.address.bytes.data(), addressSize);
    std::uint8_t newPorts[4];
    write16(newPorts, source.port);
    write16(newPorts + 2, destination.port);
    std::uint32_t portDelta = 0;
    addChange(portDelta, ports, newPorts, 4);

    if (packet.version == 4)
        applyChange(data + 10, addressDelta);
    std::uint8_t *checksum = ports + (packet.protocol == ipproto::tcp ? 16 : 6);
    // An IPv4 UDP checksum of zero means "none" and stays so; a computed zero is sent as ffff.
    const bool noChecksum = packet.protocol == ipproto::udp && packet.version == 4 && read16(checksum) == 0;
    if (!noChecksum) {
        applyChange(checksum, addressDelta + portDelta);
        if (packet.protocol == ipproto::udp && read16(checksum) == 0)
            write16(checksum, 0xffff);
    }
    // Written last, as the changes above are computed from the old bytes.
    std::memcpy(sourceField, source.address.bytes.data(), addressSize);
    std::memcpy(destinationField, destination.address.bytes.data(), addressSize);
    std::memcpy(ports, newPorts, 4);
}

std::vector<std::uint8_t> buildUdpPacket(
    const IpEndpoint &source, const IpEndpoint &destination, const std::uint8_t *payload, std::size_t size)
{
    const bool v6 = source.address.family == 6;
    const std::size_t ipHeader = v6 ? 40 : 20;
    const std::size_t udpLength = 8 + size;
    // Zero-filled, because both checksum fields must be zero while their sums are taken.
    std::vector<std::uint8_t> packet(ipHeader + udpLength, 0);
    std::uint8_t *ip = packet.data();
    const std::size_t addressSize = source.address.size();
    if (v6) {
        ip[0] = 0x60;
        write16(ip + 4, static_cast<std::uint16_t>(udpLength));
        ip[6] = ipproto::udp;
        ip[7] = 64;
        std::memcpy(ip + 8, source.address.bytes.data(), 16);
        std::memcpy(ip + 24, destination.address.bytes.data(), 16);
    } else {
        ip[0] = 0x45;
        write16(ip + 2, static_cast<std::uint16_t>(packet.size()));
        write16(ip + 6, 0x4000); // don't fragment
        ip[8] = 64;
        ip[9] = ipproto::udp;
        std::memcpy(ip + 12, source.address.bytes.data(), 4);
        std::memcpy(ip + 16, destination.address.bytes.data(), 4);
        // Summed after every other header field is set; a field changed later would make it wrong.
        write16(ip + 10, static_cast<std::uint16_t>(~fold(sumWords(ip, 20))));
    }
    std::uint8_t *udp = ip + ipHeader;
    write16(udp, source.port);
    write16(udp + 2, destination.port);
    write16(udp + 4, static_cast<std::uint16_t>(udpLength));
    if (size > 0)
        std::memcpy(udp + 8, payload, size);
    // Pseudo-header: both addresses, the protocol and the UDP length.
    std::uint32_t sum = sumWords(source.address.bytes.data(), addressSize);
    sum = sumWords(destination.address.bytes.data(), addressSize, sum);
    sum += ipproto::udp;
    // The length counts twice, here for the pseudo-header and again inside the UDP header summed
    // next.
    sum += static_cast<std::uint32_t>(udpLength);
    sum = sumWords(udp, udpLength, sum);
    std::uint16_t checksum = static_cast<std::uint16_t>(~fold(sum));
    // Zero would mean "no checksum", which IPv6 does not allow by default; 0xffff is the same
    // value in one's complement.
    write16(udp + 6, checksum == 0 ? 0xffff : checksum);
    return packet;
}

} // namespace quorvane::refcore
