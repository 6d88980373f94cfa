#pragma once
// Traffic totals, open connections and the process's resident size, reported once a second.

#include "refcore/json.h"

#include <cstdint>

namespace quorvane::refcore {

struct TrafficStats {
    std::int64_t up = 0; // bytes from clients towards upstreams
    std::int64_t down = 0; // bytes from upstreams towards clients
    std::int64_t connections = 0;
    std::int64_t startedAtMs = 0;

    Json toJson() const;
};

// Resident set size of this process in bytes (0 where it cannot be read).
std::int64_t residentBytes();

} // namespace quorvane::refcore
