#pragma once
// The routes and policy rules that send the machine's traffic into the TUN device (auto_route):
//
//   9100  fwmark <bypass mark>  lookup main      the core's own sockets leave by the usual routes
//   9101  to <excluded prefix>  lookup main      route_exclude_address (one rule per prefix)
//   9102                        lookup 7350      table 7350: default dev <tun>
//   9103                        unreachable      strict_route only
//
// for IPv4, and for IPv6 when the device has an IPv6 address. With strict_route, a family the
// device does not carry gets the mark rule and the unreachable rule, so its traffic cannot leave
// around the device, and a carried family fails rather than leaking when the device is gone.
//
// Before the first change the whole list is written to a file in the core's home; remove()
// deletes every entry of that file and then the file, so routing left behind by a crash is
// removed at the next start.

#include "refcore/netlink_route.h"

#include <QString>

#include <string>
#include <vector>

namespace quorvane::refcore {

constexpr std::uint32_t tunRouteTable = 7350;
constexpr std::uint32_t tunBypassMark = 0x7350;
constexpr std::uint32_t tunRulePriority = 9100;

struct TunRoutePlan {
    std::vector<PolicyRule> rules;
    std::vector<DeviceRoute> routes;
};

// What auto_route adds for `device`, in the order it is added.
TunRoutePlan planTunRoutes(
    const std::string &device, bool ipv4, bool ipv6, bool strict, const std::vector<std::string> &excluded);

class TunRouting {
public:
    explicit TunRouting(QString homeDir);

    // Saves the plan, then adds it; on failure removes what it added and says why.
    bool apply(const TunRoutePlan &plan, std::string &error);
    // Removes everything the saved file lists (missing entries are fine) and the file.
    void remove();
    bool active() const;

    QString backupPath() const { return _backupPath; }

private:
    QString _backupPath;
};

} // namespace quorvane::refcore
