// The reference core's TUN inbound, its pure parts: packet headers and their rewrite, the
// translation table, DNS messages, the inbound's configuration and the routing plan.
#include "refcore/config.h"
#include "refcore/dns_message.h"
#include "refcore/tun_engine.h"
#include "refcore/tun_packet.h"
#include "refcore/tun_routing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace quorvane::refcore;

namespace {

// The parse result is dereferenced without a check, so the text must be a valid IPv4 or IPv6
// literal.
IpAddress ip(const char *text)
{
    return *IpAddress::fromString(text);
}

// Adds the bytes up as big-endian 16-bit words without folding the carries, so the result can be
// passed back in as `sum` to continue over another range. Only the last range of such a chain may
// have an odd size, because an odd byte is padded to a full word.
std::uint32_t sum16(const std::uint8_t *p, std::size_t size, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>((p[i] << 8) | p[i + 1]);
    // The odd byte is the high half of a word whose low half is zero: the final 'd' of the payload
    // "odd" counts as 0x6400.
    if (size % 2)
        sum += static_cast<std::uint32_t>(p[size - 1]) << 8;
    return sum;
}

// Adds the carries above 16 bits back into the low half. One pass may carry again, hence the loop:
// 0x1ffff becomes 0x10000 and then 1.
std::uint16_t folded(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// True when the IPv4 header checksum and the TCP/UDP checksum of a packet verify, computed from
// scratch.
bool checksumsVerify(const std::vector<std::uint8_t> &packet)
{
    const auto parsed = parsePacket(packet.data(), packet.size());
    if (!parsed)
        return false;
    // The sum includes the stored checksum, the complement of all the other words, so an intact
    // header folds to 0xffff. Only 20 bytes are covered, which means IPv4 options are not
    // supported here.
    if (parsed->version == 4 && folded(sum16(packet.data(), 20)) != 0xffff)
        return false;
    const std::size_t addressSize = parsed->version == 6 ? 16 : 4;
    // Source and destination lie next to each other, from byte 8 in IPv6 and from byte 12 in IPv4,
    // so one range covers both.
    const std::uint8_t *addresses = packet.data() + (parsed->version == 6 ? 8 : 12);
    const std::size_t segment = parsed->length - parsed->transportOffset;
    std::uint32_t sum = sum16(addresses, addressSize * 2);
    // With the addresses, the protocol number and the segment length make up the pseudo-header
    // that TCP and UDP checksums include. Addition order does not matter, so they can be added as
    // plain numbers rather than laid out as bytes.
    sum += parsed->protocol;
    sum += static_cast<std::uint32_t>(segment);
    sum = sum16(packet.data() + parsed->transportOffset, segment, sum);
    return folded(sum) == 0xffff;
}

// Builds a packet with a bare 20-byte TCP header and correct checksums, computed independently of
// the code under test. Bytes not written stay zero, which the checksum steps depend on.
std::vector<std::uint8_t> tcpPacket(
    const IpEndpoint &from, const IpEndpoint &to, std::uint8_t flags, const std::string &payload = {})
{
    const bool v6 = from.address.family == 6;
    const std::size_t header = v6 ? 40 : 20;
    std::vector<std::uint8_t> p(header + 20 + payload.size(), 0);
    const std::size_t total = p.size();
    if (v6) {
        p[0] = 0x60;
        // The IPv6 length field leaves out the fixed 40-byte header, whereas the IPv4 one below
        // counts the whole packet.
        p[4] = static_cast<std::uint8_t>((total - 40) >> 8);
        p[5] = static_cast<std::uint8_t>(total - 40);
        p[6] = ipproto::tcp;
        p[7] = 64;
        std::copy_n(from.address.bytes.begin(), 16, p.begin() + 8);
        std::copy_n(to.address.bytes.begin(), 16, p.begin() + 24);
    } else {
        // Version 4 and a header of five 32-bit words, that is 20 bytes.
        p[0] = 0x45;
        p[2] = static_cast<std::uint8_t>(total >> 8);
        p[3] = static_cast<std::uint8_t>(total);
        p[8] = 64;
        p[9] = ipproto::tcp;
        std::copy_n(from.address.bytes.begin(), 4, p.begin() + 12);
        std::copy_n(to.address.bytes.begin(), 4, p.begin() + 16);
        // Has to come after all other header fields are written and while bytes 10 and 11 are
        // still zero; otherwise the stored complement would not bring the verified sum to 0xffff.
        const std::uint16_t c = static_cast<std::uint16_t>(~folded(sum16(p.data(), 20)));
        p[10] = static_cast<std::uint8_t>(c >> 8);
        p[11] = static_cast<std::uint8_t>(c);
    }
    std::uint8_t *t = p.data() + header;
    t[0] = static_cast<std::uint8_t>(from.port >> 8);
    t[1] = static_cast<std::uint8_t>(from.port);
    t[2] = static_cast<std::uint8_t>(to.port >> 8);
    t[3] = static_cast<std::uint8_t>(to.port);
    t[4] = 0x12;
    // The high four bits give the TCP header size in 32-bit words: 5, so the payload starts at
    // byte 20.
    t[12] = 0x50;
    t[13] = flags;
    t[14] = 0xff;
    std::copy(payload.begin(), payload.end(), t + 20);
    // The same pseudo-header as in checksumsVerify: 32 address bytes from offset 8 for IPv6, 8
    // bytes from offset 12 for IPv4.
    std::uint32_t sum = sum16(p.data() + (v6 ? 8 : 12), v6 ? 32 : 8);
    sum += ipproto::tcp;
    sum += static_cast<std::uint32_t>(20 + payload.size());
    // Covers header and payload, so the payload must already be copied in and the checksum bytes
    // 16 and 17 must still be zero.
    const std::uint16_t c = static_cast<std::uint16_t>(~folded(sum16(t, 20 + payload.size(), sum)));
    t[16] = static_cast<std::uint8_t>(c >> 8);
    t[17] = static_cast<std::uint8_t>(c);
    return p;
}

// Each case is built, verified, parsed, rewritten in place, then verified and parsed again. The
// second parse shows that the new endpoints are really in the bytes, and the checksum recomputed
// from scratch shows that the rewrite adjusted it correctly.
TEST(TunPacket, RewriteKeepsEveryChecksumRightForBothFamiliesAndProtocols)
{
    struct Case {
        IpEndpoint from, to, newFrom, newTo;
        bool udp;
    };
    const Case cases[] = {
        {{ip("172.18.0.1"), 40000}, {ip("198.18.0.2"), 80}, {ip("172.18.0.2"), 10007}, {ip("172.18.0.1"), 35000},
            false},
        {{ip("172.18.0.1"), 65535}, {ip("255.255.255.254"), 1}, {ip("0.0.0.1"), 0}, {ip("172.18.0.1"), 65535}, false},
        {{ip("fdfe:dcba:9876::1"), 51000}, {ip("2001:db8::ffff"), 443}, {ip("fdfe:dcba:9876::2"), 10001},
            {ip("fdfe:dcba:9876::1"), 36000}, false},
        {{ip("172.18.0.1"), 5353}, {ip("1.1.1.1"), 53}, {ip("1.1.1.1"), 53}, {ip("172.18.0.1"), 5353}, true},
        {{ip("fdfe:dcba:9876::1"), 5353}, {ip("fdfe:dcba:9876::2"), 53}, {ip("::1"), 1}, {ip("ffff::ffff"), 65535},
            true},
    };
    for (const Case &c : cases) {
        // Three bytes give the segment an odd length, 23 bytes for TCP and 11 for UDP, so the
        // padded last byte is exercised too.
        const std::string payload = "odd";
        std::vector<std::uint8_t> packet = c.udp
            ? buildUdpPacket(c.from, c.to, reinterpret_cast<const std::uint8_t *>(payload.data()), payload.size())
            : tcpPacket(c.from, c.to, tcpflag::syn, payload);
        // Checked before the rewrite, so that a later failure can be put down to rewriteFlow and
        // not to the builder.
        ASSERT_TRUE(checksumsVerify(packet)) << c.from.address.toString();
        const auto parsed = parsePacket(packet.data(), packet.size());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->flow, (FlowKey {c.from, c.to}));
        EXPECT_EQ(parsed->payloadLength, payload.size());
        // The parse result from before the rewrite is still usable, since the rewrite replaces
        // fields of the same size and moves nothing.
        rewriteFlow(packet.data(), *parsed, c.newFrom, c.newTo);
        EXPECT_TRUE(checksumsVerify(packet)) << c.from.address.toString() << " -> " << c.newFrom.address.toString();
        EXPECT_EQ(parsePacket(packet.data(), packet.size())->flow, (FlowKey {c.newFrom, c.newTo}));
    }
}

TEST(TunPacket, ReadsOnlyWholeTcpAndUdpPackets)
{
    const auto syn = tcpPacket({ip("10.0.0.1"), 1000}, {ip("10.0.0.2"), 80}, tcpflag::syn);
    // Every edit works on a fresh copy of the 40-byte SYN, so the cases do not affect each other.
    auto changed = [&](auto edit) {
        auto p = syn;
        edit(p);
        return parsePacket(p.data(), p.size()).has_value();
    };
    EXPECT_TRUE(changed([](auto &) {}));
    EXPECT_FALSE(changed([](auto &p) { p.resize(39); })); // truncated TCP header
    EXPECT_FALSE(changed([](auto &p) { p[6] = 0x20; })); // more fragments
    EXPECT_FALSE(changed([](auto &p) { p[7] = 0x01; })); // a later fragment
    EXPECT_FALSE(changed([](auto &p) { p[0] = 0x44; })); // header shorter than 20 bytes
    EXPECT_FALSE(changed([](auto &p) { p[3] = 0xff; })); // longer than what was read
    EXPECT_FALSE(changed([](auto &p) { p[9] = 1; })); // ICMP
    // Byte 32 is byte 12 of the TCP header; 0xf0 claims 15 words, 60 bytes, where only 20 are
    // present.
    EXPECT_FALSE(changed([](auto &p) { p[32] = 0xf0; })); // TCP header past the end
    EXPECT_FALSE(changed([](auto &p) { p[0] = 0x55; })); // neither IPv4 nor IPv6
    // Bytes after the packet (as a device never gives, but a length field may claim less) are not part of it.
    auto longer = syn;
    // The buffer holds 47 bytes while the length field still says 40, and the field decides.
    longer.resize(syn.size() + 7, 0xee);
    EXPECT_EQ(parsePacket(longer.data(), longer.size())->length, syn.size());
    // IPv6 with a hop-by-hop header before TCP.
    auto v6 = tcpPacket({ip("fd00::1"), 1}, {ip("fd00::2"), 2}, tcpflag::syn);
    // The extension header names TCP as what follows, and its length byte 0 stands for the minimum
    // of 8 bytes. The fixed header must then announce hop-by-hop (0) and a payload 8 bytes longer,
    // which puts TCP at 40 + 8 = 48.
    v6.insert(v6.begin() + 40, {ipproto::tcp, 0, 0, 0, 0, 0, 0, 0});
    v6[6] = 0;
    v6[5] = static_cast<std::uint8_t>(v6[5] + 8);
    const auto parsed = parsePacket(v6.data(), v6.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->transportOffset, 48u);
    EXPECT_EQ(parsed->flow.destination.port, 2);
}

// The time is passed into every call, so the test can move five minutes ahead without waiting.
TEST(TunNat, TranslatesAFlowFromItsSynUntilItEnds)
{
    TunNat nat;
    const auto now = TunNat::Clock::now();
    const FlowKey flow {{ip("172.18.0.1"), 40000}, {ip("198.18.0.2"), 80}};
    EXPECT_FALSE(nat.forward(flow, tcpflag::ack, now)) << "no translation starts without a SYN";
    const auto port = nat.forward(flow, tcpflag::syn, now);
    ASSERT_TRUE(port);
    EXPECT_EQ(nat.forward(flow, tcpflag::syn, now), port) << "a repeated SYN keeps its port";
    // The way back is found by family and translated port alone, and gives the flow as the program
    // sent it.
    EXPECT_EQ(nat.reverse(4, *port, tcpflag::syn | tcpflag::ack, now), flow);
    EXPECT_FALSE(nat.reverse(6, *port, tcpflag::ack, now)) << "ports are per family";
    EXPECT_EQ(nat.lookup(4, *port), flow);

    const FlowKey other {{ip("172.18.0.1"), 40001}, {ip("198.18.0.2"), 80}};
    const auto otherPort = nat.forward(other, tcpflag::syn, now);
    ASSERT_TRUE(otherPort);
    // The two flows differ only in their source port, yet must not share a translated port, or
    // replies could not be told apart.
    EXPECT_NE(otherPort, port);

    // A reset ends the flow; the program's next SYN on the same ports gets a fresh translation.
    nat.reverse(4, *port, tcpflag::rst, now);
    const auto again = nat.forward(flow, tcpflag::syn, now);
    ASSERT_TRUE(again);
    EXPECT_NE(again, port);
    // The old port stops resolving as soon as the new SYN replaces the flow; no expire call is
    // needed for that.
    EXPECT_FALSE(nat.lookup(4, *port));

    // Unanswered and ended flows are forgotten after a while; answered open ones stay.
    nat.reverse(4, *again, tcpflag::syn | tcpflag::ack, now);
    nat.expire(now + std::chrono::minutes(5));
    // `other` never got an answer and is dropped; the flow on `again` was answered with SYN and
    // ACK and remains.
    EXPECT_EQ(nat.size(), 1u);
    EXPECT_EQ(nat.lookup(4, *again), flow);
    // It takes a FIN from each side here before the answered flow counts as ended and the next
    // expire removes it.
    nat.forward(flow, tcpflag::fin | tcpflag::ack, now);
    nat.reverse(4, *again, tcpflag::fin | tcpflag::ack, now);
    nat.expire(now + std::chrono::minutes(5));
    EXPECT_EQ(nat.size(), 0u);
}

// Builds a query with a 12-byte header (id 0x1234, recursion desired, one question), the name as
// length-prefixed labels, then type and class IN. The name must not be empty, labels must stay
// below 64 bytes, and only the low byte of the type is written.
std::vector<std::uint8_t> dnsQuery(const std::string &name, std::uint16_t type)
{
    std::vector<std::uint8_t> q {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start <= name.size()) {
        // Without a further dot the label runs to the end of the name: "Web.Test" gives 3 "Web"
        // and 4 "Test", and `start` then becomes 9, which ends the loop.
        const std::size_t dot = std::min(name.find('.', start), name.size());
        q.push_back(static_cast<std::uint8_t>(dot - start));
        q.insert(q.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    q.insert(q.end(), {0, 0, static_cast<std::uint8_t>(type), 0, 1});
    return q;
}

TEST(TunDnsMessage, ReadsQuestionsAnswersAndBuildsErrors)
{
    const auto query = dnsQuery("Web.Test", 1);
    const auto question = parseDnsQuery(query.data(), query.size());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->id, 0x1234);
    // Names come out in lower case, whatever the case in the message.
    EXPECT_EQ(question->name, "web.test");
    EXPECT_EQ(question->type, 1);

    // web.test CNAME a.web.test; a.web.test A 198.18.0.2; AAAA of another name.
    std::vector<std::uint8_t> answer = query;
    // Turns the copied query into a response: response bit and recursion flags here, then an
    // answer count of 3 in byte 7.
    answer[2] = 0x81;
    answer[3] = 0x80;
    answer[7] = 3;
    // 0xc0 0x0c points to offset 12, the question's name. The four data bytes are the label "a"
    // followed by the same pointer, which reads as a.web.test.
    answer.insert(answer.end(), {0xc0, 0x0c, 0, 5, 0, 1, 0, 0, 0, 60, 0, 4, 1, 'a', 0xc0, 0x0c});
    // 12 header bytes, 10 for the encoded name, 4 for type and class, and 12 for the CNAME record
    // up to its data: offset 38.
    const std::uint8_t alias = 12 + 10 + 4 + 12; // the CNAME's target in the message
    answer.insert(answer.end(), {0xc0, alias, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 198, 18, 0, 2});
    answer.insert(answer.end(), {1, 'x', 0, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16});
    for (int i = 0; i < 15; ++i)
        answer.push_back(0);
    answer.push_back(1);
    const auto addresses = dnsAnswerAddresses(answer.data(), answer.size());
    // Three records give two addresses: the CNAME has none of its own, but makes the address of
    // a.web.test appear under web.test, the name that was asked for.
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].first, "web.test");
    EXPECT_EQ(addresses[0].second, ip("198.18.0.2"));
    EXPECT_EQ(addresses[1].first, "x");
    EXPECT_EQ(addresses[1].second, ip("::1"));
    EXPECT_FALSE(parseDnsQuery(answer.data(), answer.size())) << "a response is no query";
    // Cut anywhere, the answer reads what came before the cut and nothing wrong.
    for (std::size_t size = 0; size < answer.size(); ++size)
        EXPECT_LE(dnsAnswerAddresses(answer.data(), size).size(), 1u) << size;

    const auto refused = dnsErrorResponse(query.data(), query.size(), dnsrcode::refused);
    ASSERT_EQ(refused.size(), query.size());
    EXPECT_EQ(dnsMessageId(refused.data(), refused.size()), 0x1234);
    EXPECT_EQ(refused[2] & 0x80, 0x80);
    EXPECT_EQ(refused[3] & 0x0f, dnsrcode::refused);
    // The question is carried over byte for byte, including its letter case.
    EXPECT_TRUE(std::equal(query.begin() + 12, query.end(), refused.begin() + 12));

    // A name that points at itself is malformed, not a loop.
    const std::vector<std::uint8_t> loop {0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 12, 0, 1, 0, 1};
    // The name sits at offset 12 and is a pointer to offset 12.
    EXPECT_FALSE(parseDnsQuery(loop.data(), loop.size()));
}

TEST(TunConfig, ReadsTheInboundTheAppWritesAndRejectsWhatCannotRun)
{
    // The fields are pasted straight after the tag, so they must be empty or begin with a comma.
    const auto inbound
        = [](const std::string &fields) { return R"({"inbounds":[{"type":"tun","tag":"tun-in")" + fields + "}]}"; };
    const auto config = parseConfig(inbound(
        R"(,"address":["172.18.0.1/30","fdfe:dcba:9876::1/126"],"auto_route":true,"strict_route":true,"stack":"gvisor","mtu":1500,"route_exclude_address":["10.0.0.0/8"])"));
    const InboundConfig &in = config.inbounds.at(0);
    EXPECT_EQ(in.address, (std::vector<std::string> {"172.18.0.1/30", "fdfe:dcba:9876::1/126"}));
    EXPECT_TRUE(in.autoRoute);
    EXPECT_TRUE(in.strictRoute);
    EXPECT_EQ(in.mtu, 1500);
    EXPECT_EQ(in.routeExcludeAddress, std::vector<std::string> {"10.0.0.0/8"});
    // The per-family keys are merged into the one address list, and each may be a single string or
    // an array.
    EXPECT_EQ(parseConfig(inbound(R"(,"inet4_address":"172.19.0.1/30","inet6_address":["fd00::1/64"])"))
                  .inbounds[0]
                  .address.size(),
        2u);
    // Without any address the inbound falls back to this default.
    EXPECT_EQ(parseConfig(inbound("")).inbounds[0].address, std::vector<std::string> {"172.18.0.1/30"});
    for (const char *stack : {"system", "gvisor", "mixed"})
        EXPECT_EQ(checkConfig(inbound(std::string(R"(,"address":"172.18.0.1/30","stack":")") + stack + "\"")), "");

    const std::pair<std::string, std::string> bad[] = {
        {inbound(R"(,"address":"172.18.0.1")"), "invalid address"},
        {inbound(R"(,"address":"172.18.0.1/31")"), "leaves no second address"},
        {inbound(R"(,"address":["172.18.0.1/30","172.19.0.1/30"])"), "more than one IPv4 address"},
        {inbound(R"(,"address":"172.18.0.1/30","stack":"lwip")"), "unknown stack"},
        {inbound(R"(,"address":"172.18.0.1/30","mtu":500)"), "out of range"},
        {inbound(R"(,"address":"172.18.0.1/30","route_exclude_address":["nonsense"])"), "invalid prefix"},
        {R"({"inbounds":[{"type":"tun","address":"172.18.0.1/30"},{"type":"tun","address":"172.19.0.1/30"}]})",
            "only one tun inbound"},
    };
    for (const auto &[text, message] : bad)
        EXPECT_NE(checkConfig(text).find(message), std::string::npos) << text << ": " << checkConfig(text);
}

TEST(TunConfig, KeepsTheDnsServersThisCoreCanAsk)
{
    const auto config = parseConfig(R"({"outbounds":[{"type":"direct","tag":"d"}],"dns":{"servers":[
        {"tag":"doh","address":"https://1.1.1.1/dns-query"},
        {"tag":"plain","address":"8.8.8.8"},
        {"tag":"tcp6","address":"tcp://[2001:db8::1]:5353","detour":"d"},
        {"tag":"new","type":"udp","server":"9.9.9.9","server_port":9953,"detour":"ghost"},
        {"tag":"named","address":"udp://dns.example"},
        {"tag":"local","address":"local"}],"final":"new"}})");
    // Kept are "plain", "tcp6" and "new". The HTTPS server, the one given by host name and "local"
    // are left out without failing the whole configuration.
    ASSERT_EQ(config.dnsServers.size(), 3u);
    EXPECT_EQ(config.dnsServers[0].tag, "new") << "dns.final first";
    EXPECT_EQ(config.dnsServers[0].port, 9953);
    EXPECT_EQ(config.dnsServers[0].detour, "") << "an unknown detour is dropped";
    EXPECT_EQ(config.dnsServers[1].server, "8.8.8.8");
    // An address without a scheme means UDP.
    EXPECT_EQ(config.dnsServers[1].protocol, "udp");
    // The brackets around the IPv6 literal are removed and the port after them is split off.
    EXPECT_EQ(config.dnsServers[2].server, "2001:db8::1");
    EXPECT_EQ(config.dnsServers[2].port, 5353);
    EXPECT_EQ(config.dnsServers[2].protocol, "tcp");
    EXPECT_EQ(config.dnsServers[2].detour, "d");
    EXPECT_EQ(checkConfig(R"({"dns":{"servers":"not a list"}})"), "") << "read leniently";
}

TEST(TunRouting, PlansRulesPerFamilyWithStrictRouteClosingTheRest)
{
    const auto plan = planTunRoutes("tun9", true, false, true, {"10.0.0.0/8", "fd00::/8"});
    std::vector<std::string> rules;
    // Flattens each rule into one string so that a single comparison covers content and order. An
    // empty destination leaves two spaces before "table".
    for (const PolicyRule &rule : plan.rules)
        rules.push_back("v" + std::to_string(rule.family) + " " + std::to_string(rule.priority) + " "
            + (rule.fwmark ? "mark " : "") + rule.destination
            + (rule.unreachable ? "unreachable" : " table " + std::to_string(rule.table)));
    // Lower priorities are consulted first: marked packets and the excluded prefix go to the main
    // table 254, the rest to the tunnel's table 7350, and what finds no route there is
    // unreachable. IPv6 is off, so it has neither a tunnel rule nor its fd00::/8 exclusion, but
    // strict routing still closes it.
    EXPECT_EQ(rules,
        (std::vector<std::string> {"v4 9100 mark  table 254", "v4 9101 10.0.0.0/8 table 254", "v4 9102  table 7350",
            "v4 9103 unreachable", "v6 9100 mark  table 254", "v6 9103 unreachable"}));
    ASSERT_EQ(plan.routes.size(), 1u);
    EXPECT_EQ(plan.routes[0], (DeviceRoute {4, tunRouteTable, "0.0.0.0/0", "tun9"}));

    const auto loose = planTunRoutes("tun9", true, true, false, {});
    // Two rules per family remain, the marked one and the tunnel one, as there are no exclusions
    // and no closing rule.
    EXPECT_EQ(loose.rules.size(), 4u);
    EXPECT_EQ(loose.routes.size(), 2u);
    EXPECT_TRUE(std::none_of(loose.rules.begin(), loose.rules.end(), [](const auto &r) { return r.unreachable; }));
}

} // namespace
