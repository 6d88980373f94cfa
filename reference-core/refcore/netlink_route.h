#pragma once
// The few rtnetlink requests the TUN inbound makes (through libmnl): give a device an address,
// set its MTU and bring it up, add or delete a route in a table and a routing policy rule. Each
// request waits for the kernel's answer and returns 0 or the errno it gave.

#include "refcore/tun_packet.h"

#include <cstdint>
#include <string>

struct mnl_socket;

namespace quorvane::refcore {

// A routing policy rule as `ip rule` shows it: priority, an optional destination prefix and
// firewall mark, and an action (look up `table`, or fail as unreachable).
struct PolicyRule {
    std::uint8_t family = 4;
    std::uint32_t priority = 0;
    std::string destination; // "" or "address/prefix"
    std::uint32_t fwmark = 0; // 0: any
    bool unreachable = false;
    std::uint32_t table = 0; // when !unreachable

    bool operator==(const PolicyRule &other) const = default;
};

// A route of `table` sending `destination` ("address/prefix") to a device.
struct DeviceRoute {
    std::uint8_t family = 4;
    std::uint32_t table = 0;
    std::string destination;
    std::string device;

    bool operator==(const DeviceRoute &other) const = default;
};

class NetlinkRoute {
public:
    NetlinkRoute();
    ~NetlinkRoute();
    NetlinkRoute(const NetlinkRoute &) = delete;
    NetlinkRoute &operator=(const NetlinkRoute &) = delete;

    // errno of opening the socket, 0 when open.
    int openError() const { return _openError; }

    int addAddress(int ifindex, const IpAddress &address, int prefix);
    int setLinkUp(int ifindex, int mtu);
    int changeRoute(bool add, const DeviceRoute &route); // the device must exist to add
    int changeRule(bool add, const PolicyRule &rule);

private:
    int request(void *message);

    mnl_socket *_socket = nullptr;
    unsigned int _portId = 0;
    unsigned int _sequence = 0;
    int _openError = 0;
};

} // namespace quorvane::refcore
