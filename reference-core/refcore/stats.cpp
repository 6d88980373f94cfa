/*
 * Builds a JSON snapshot of the traffic counters, reading the process's resident memory afresh
 * from /proc on each call.
 */
#include "refcore/stats.h"

#include <cstdio>
#include <unistd.h>

namespace quorvane::refcore {

Json TrafficStats::toJson() const
{
    Json out = Json::object();
    out["up"] = up;
    out["down"] = down;
    out["memory"] = residentBytes();
    out["connections"] = connections;
    out["started_at"] = startedAtMs;
    return out;
}

std::int64_t residentBytes()
{
    std::FILE *file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    long long size = 0;
    long long resident = 0;
    const int read = std::fscanf(file, "%lld %lld", &size, &resident);
    std::fclose(file);
    if (read != 2)
        return 0;
    // The second field of statm counts pages: 2500 pages of 4096 bytes give 10240000 bytes.
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace quorvane::refcore
