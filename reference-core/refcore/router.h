#pragma once
// Chooses the outbound for a destination: the outbound mode first (Global: the "GLOBAL" group or
// the first selector; Direct: direct), then the route rules in order, then `final`; groups are
// followed to the member they use now (a selector's pick, a urltest's fastest member).

#include "refcore/config.h"

#include <QHostAddress>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane::refcore {

class Router {
public:
    explicit Router(const CoreConfig &config);

    // The leaf outbound (never a group) for a destination in `mode` ("Rule", "Global", "Direct").
    const OutboundConfig &route(const std::string &host, int port, const std::string &mode) const;
    // Follows groups from `tag` to a leaf; nullptr when the tag is unknown.
    const OutboundConfig *resolve(const std::string &tag) const;
    const OutboundConfig *find(const std::string &tag) const;

    // Group member in use: a selector's pick or a urltest's current best.
    std::string current(const OutboundConfig &group) const;
    void setCurrent(const std::string &group, const std::string &member) { _current[group] = member; }

    static const OutboundConfig &builtinDirect();
    static const OutboundConfig &builtinBlock();

private:
    bool matches(const RouteRule &rule, const std::string &host, int port, const std::string &mode) const;

    const CoreConfig &_config;
    std::unordered_map<std::string, std::size_t> _index;
    std::unordered_map<std::string, std::string> _current;
    std::vector<std::vector<std::pair<QHostAddress, int>>> _cidrs; // per rule
    std::string _globalGroup;
};

} // namespace quorvane::refcore
