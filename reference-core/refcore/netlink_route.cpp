/*
 * Changes addresses, links, routes and policy rules in the kernel over one NETLINK_ROUTE socket,
 * which is opened and bound in the constructor and closed in the destructor. Each public call
 * builds a single message in a local buffer and passes it to request(), which numbers it, sends it
 * and blocks until the kernel's answer. A socket that could not be opened shows up as an errno
 * from request(), so callers need no separate check. The sequence counter and the socket are
 * shared by the calls without a lock, so one object must not be used from two threads at once.
 */
#include "refcore/netlink_route.h"

#include "refcore/config.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace quorvane::refcore {

namespace {

int addressFamily(std::uint8_t family)
{
    return family == 6 ? AF_INET6 : AF_INET;
}

bool prefixOf(const std::string &text, std::uint8_t family, IpAddress &address, int &length)
{
    std::string host;
    if (!parseCidr(text, host, length))
        return false;
    const auto parsed = IpAddress::fromString(host);
    if (!parsed || parsed->family != family)
        return false;
    address = *parsed;
    // Host bits cleared: the kernel refuses a prefix that has them.
    for (std::size_t i = 0; i < address.size(); ++i) {
        const int bits = std::clamp(length - static_cast<int>(i) * 8, 0, 8);
        address.bytes[i] &= static_cast<std::uint8_t>(0xff00 >> bits);
    }
    return true;
}

} // namespace

NetlinkRoute::NetlinkRoute()
{
    _socket = mnl_socket_open(NETLINK_ROUTE);
    if (!_socket) {
        _openError = errno;
        return;
    }
    if (mnl_socket_bind(_socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        // Saved before the close, which may change errno.
        _openError = errno;
        mnl_socket_close(_socket);
        _socket = nullptr;
        return;
    }
    _portId = mnl_socket_get_portid(_socket);
    // The numbering starts from the clock, so a new socket does not begin at the same number each
    // time; request() raises it before each send.
    _sequence = static_cast<unsigned int>(std::time(nullptr));
}

NetlinkRoute::~NetlinkRoute()
{
    if (_socket)
        mnl_socket_close(_socket);
}

int NetlinkRoute::request(void *message)
{
    if (!_socket)
        return _openError ? _openError : EBADF;
    auto *header = static_cast<nlmsghdr *>(message);
    // Without NLM_F_ACK the kernel would send nothing on success and the loop below would wait for
    // good.
    header->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = ++_sequence;
    if (mnl_socket_sendto(_socket, header, header->nlmsg_len) < 0)
        return errno;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    while (true) {
        const ssize_t received = mnl_socket_recvfrom(_socket, buffer.data(), buffer.size());
        if (received < 0)
            return errno;
        // libmnl checks the sequence and port of the answer and turns an error message into
        // MNL_CB_ERROR with errno set. A plain acknowledgement gives MNL_CB_STOP; other results
        // mean there is more to read.
        const int result = mnl_cb_run(
            buffer.data(), static_cast<std::size_t>(received), header->nlmsg_seq, _portId, nullptr, nullptr);
        if (result == MNL_CB_ERROR)
            return errno;
        if (result == MNL_CB_STOP)
            return 0;
    }
}

int NetlinkRoute::addAddress(int ifindex, const IpAddress &address, int prefix)
{
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_NEWADDR;
    // With both flags, giving an address the device already has succeeds instead of failing with
    // EEXIST.
    header->nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
    auto *message = static_cast<ifaddrmsg *>(mnl_nlmsg_put_extra_header(header, sizeof(ifaddrmsg)));
    message->ifa_family = static_cast<unsigned char>(addressFamily(address.family));
    message->ifa_prefixlen = static_cast<unsigned char>(prefix);
    // No duplicate address detection: the address must be usable (bound) at once.
    message->ifa_flags = IFA_F_NODAD;
    message->ifa_scope = RT_SCOPE_UNIVERSE;
    message->ifa_index = static_cast<unsigned int>(ifindex);
    // Both attributes carry the same address because there is no peer; on a point-to-point link
    // IFA_ADDRESS would be the far end.
    mnl_attr_put(header, IFA_LOCAL, address.size(), address.bytes.data());
    mnl_attr_put(header, IFA_ADDRESS, address.size(), address.bytes.data());
    return request(header);
}

int NetlinkRoute::setLinkUp(int ifindex, int mtu)
{
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_NEWLINK;
    auto *message = static_cast<ifinfomsg *>(mnl_nlmsg_put_extra_header(header, sizeof(ifinfomsg)));
    message->ifi_family = AF_UNSPEC;
    message->ifi_index = ifindex;
    message->ifi_flags = IFF_UP;
    // ifi_change is the mask of flags to alter, so the device's other flags stay as they are.
    message->ifi_change = IFF_UP;
    mnl_attr_put_u32(header, IFLA_MTU, static_cast<std::uint32_t>(mtu));
    return request(header);
}

int NetlinkRoute::changeRoute(bool add, const DeviceRoute &route)
{
    IpAddress destination;
    int length = 0;
    if (!prefixOf(route.destination, route.family, destination, length))
        return EINVAL;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
    header->nlmsg_flags = add ? NLM_F_CREATE | NLM_F_REPLACE : 0;
    auto *message = static_cast<rtmsg *>(mnl_nlmsg_put_extra_header(header, sizeof(rtmsg)));
    message->rtm_family = static_cast<unsigned char>(addressFamily(route.family));
    message->rtm_dst_len = static_cast<unsigned char>(length);
    // rtm_table has only 8 bits. The real table goes in RTA_TABLE below, which also holds numbers
    // above 255.
    message->rtm_table = RT_TABLE_UNSPEC;
    message->rtm_protocol = RTPROT_STATIC;
    // An IPv4 route without a gateway reaches its destinations directly on the link, hence link
    // scope. Deleting sends the same scope, so it matches the route that was added.
    message->rtm_scope = route.family == 4 ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
    message->rtm_type = RTN_UNICAST;
    mnl_attr_put_u32(header, RTA_TABLE, route.table);
    // A default route (length 0) is expressed by leaving the destination out.
    if (length > 0)
        mnl_attr_put(header, RTA_DST, destination.size(), destination.bytes.data());
    // A deletion names no device, so it also works when the device is already gone.
    if (add) {
        const unsigned int ifindex = ::if_nametoindex(route.device.c_str());
        if (ifindex == 0)
            return ENODEV;
        mnl_attr_put_u32(header, RTA_OIF, ifindex);
    }
    return request(header);
}

int NetlinkRoute::changeRule(bool add, const PolicyRule &rule)
{
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = add ? RTM_NEWRULE : RTM_DELRULE;
    // NLM_F_EXCL makes adding an identical rule fail with EEXIST instead of putting a second copy
    // in the list.
    header->nlmsg_flags = add ? NLM_F_CREATE | NLM_F_EXCL : 0;
    auto *message = static_cast<fib_rule_hdr *>(mnl_nlmsg_put_extra_header(header, sizeof(fib_rule_hdr)));
    message->family = static_cast<unsigned char>(addressFamily(rule.family));
    message->action = rule.unreachable ? FR_ACT_UNREACHABLE : FR_ACT_TO_TBL;
    mnl_attr_put_u32(header, FRA_PRIORITY, rule.priority);
    if (!rule.unreachable)
        mnl_attr_put_u32(header, FRA_TABLE, rule.table);
    if (!rule.destination.empty()) {
        IpAddress destination;
        int length = 0;
        // The rule is refused before anything is sent, so a bad prefix leaves the kernel's rules
        // untouched.
        if (!prefixOf(rule.destination, rule.family, destination, length))
            return EINVAL;
        message->dst_len = static_cast<unsigned char>(length);
        mnl_attr_put(header, FRA_DST, destination.size(), destination.bytes.data());
    }
    if (rule.fwmark != 0) {
        mnl_attr_put_u32(header, FRA_FWMARK, rule.fwmark);
        mnl_attr_put_u32(header, FRA_FWMASK, rule.fwmark);
    }
    return request(header);
}

} // namespace quorvane::refcore
