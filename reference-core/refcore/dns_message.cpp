/*
 * Reads just enough of a DNS message to tell which name was asked and which addresses answer it,
 * and builds error replies out of the query's own bytes. The functions keep no state and check
 * offsets against the message size before reading. They share readName(), whose returned offset
 * tells them where the fields after a name begin.
 */
#include "refcore/dns_message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace quorvane::refcore {

namespace {

// The id is at byte 0, the flags at 2 and 3, the question count at 4 and the answer count at 6.
constexpr std::size_t headerSize = 12;
constexpr std::uint16_t typeA = 1;
constexpr std::uint16_t typeCname = 5;
constexpr std::uint16_t typeAaaa = 28;

// Network byte order: 0x01 0x2c gives 300. The caller makes sure that both bytes exist.
std::uint16_t read16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Reads the name at `offset` (following compression pointers, bounded) into `name`; returns the
// offset just after the name where it was written, or 0 when malformed.
std::size_t readName(const std::uint8_t *data, std::size_t size, std::size_t offset, std::string &name)
{
    name.clear();
    // Set once, at the first pointer or the closing zero. A name that starts with a pointer at
    // offset 40 ends at 42, wherever the pointer leads.
    std::size_t end = 0;
    for (int jumps = 0; offset < size;) {
        const std::uint8_t length = data[offset];
        if (length == 0) {
            if (end == 0)
                end = offset + 1;
            // DNS names ignore case, so lowering them lets the alias lookup match names that are
            // spelled differently.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            return name.size() <= 253 ? end : 0;
        }
        if ((length & 0xc0) == 0xc0) {
            // The limit on jumps ends pointers that lead back to themselves.
            if (offset + 1 >= size || ++jumps > 16)
                return 0;
            if (end == 0)
                end = offset + 2;
            // The low 14 bits are an offset from the start of the message: 0xc0 0x0c leads to 12,
            // the first question's name.
            offset = static_cast<std::size_t>(((length & 0x3f) << 8) | data[offset + 1]);
            continue;
        }
        if ((length & 0xc0) != 0 || offset + 1 + length > size)
            return 0;
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char *>(data + offset + 1), length);
        if (name.size() > 253)
            return 0;
        offset += 1 + length;
    }
    return 0;
}

} // namespace

std::uint16_t dnsMessageId(const std::uint8_t *data, std::size_t size)
{
    return size >= 2 ? read16(data) : 0;
}

std::optional<DnsQuestion> parseDnsQuery(const std::uint8_t *data, std::size_t size)
{
    // Refuses responses, which have the top flag bit set, and messages without a question.
    if (size < headerSize || (data[2] & 0x80) != 0 || read16(data + 4) == 0)
        return std::nullopt;
    DnsQuestion question;
    question.id = read16(data);
    const std::size_t after = readName(data, size, headerSize, question.name);
    if (after == 0 || after + 4 > size)
        return std::nullopt;
    question.type = read16(data + after);
    return question;
}

// Malformed input ends the walk, and the addresses found up to then are returned.
std::vector<std::pair<std::string, IpAddress>> dnsAnswerAddresses(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::pair<std::string, IpAddress>> out;
    if (size < headerSize || (data[2] & 0x80) == 0)
        return out;
    const std::uint16_t questions = read16(data + 4);
    const std::uint16_t answers = read16(data + 6);
    std::size_t offset = headerSize;
    std::string name;
    std::string asked;
    for (std::uint16_t i = 0; i < questions; ++i) {
        offset = readName(data, size, offset, name);
        if (offset == 0 || offset + 4 > size)
            return out;
        if (i == 0)
            asked = name;
        offset += 4;
    }
    std::map<std::string, std::string> aliasOf; // CNAME target -> the name it stands for
    for (std::uint16_t i = 0; i < answers; ++i) {
        offset = readName(data, size, offset, name);
        // Ten fixed bytes follow the name: type, class, a four-byte TTL and the data length, which
        // is why the length is read at offset 8.
        if (offset == 0 || offset + 10 > size)
            return out;
        const std::uint16_t type = read16(data + offset);
        const std::size_t length = read16(data + offset + 8);
        offset += 10;
        if (offset + length > size)
            return out;
        // Follow the chain back to the name that was asked.
        std::string owner = name;
        // For "a CNAME b", "b CNAME c" and an address for c, the map gets b -> a, then c -> a, so
        // the address is listed under a. The depth limit ends alias loops.
        for (int depth = 0; depth < 8; ++depth) {
            auto it = aliasOf.find(owner);
            if (it == aliasOf.end())
                break;
            owner = it->second;
        }
        if (type == typeCname) {
            std::string target;
            // The whole message is passed, because the target may be compressed with a pointer to
            // earlier bytes.
            if (readName(data, size, offset, target) != 0 && target != owner)
                aliasOf[target] = owner;
        } else if ((type == typeA && length == 4) || (type == typeAaaa && length == 16)) {
            IpAddress address;
            address.family = type == typeA ? 4 : 6;
            std::memcpy(address.bytes.data(), data + offset, length);
            out.emplace_back(owner.empty() ? asked : owner, address);
        }
        offset += length;
    }
    return out;
}

std::vector<std::uint8_t> dnsErrorResponse(const std::uint8_t *query, std::size_t size, std::uint8_t rcode)
{
    std::vector<std::uint8_t> out;
    const auto question = parseDnsQuery(query, size);
    if (!question)
        return out;
    std::string name;
    // This cannot fail here, since parseDnsQuery() has already read the same name and checked the
    // four bytes of type and class after it.
    const std::size_t end = readName(query, size, headerSize, name) + 4;
    out.assign(query, query + end);
    // The mask also clears the authoritative and truncated bits: 0x01 becomes 0x81.
    out[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x79)); // QR, opcode and RD kept
    out[3] = static_cast<std::uint8_t>(0x80 | (rcode & 0x0f)); // RA
    out[4] = 0;
    out[5] = 1; // the first question only
    // Zeroes the answer, authority and additional counts, as whatever followed the first question
    // was not copied.
    std::memset(out.data() + 6, 0, 6);
    return out;
}

} // namespace quorvane::refcore
