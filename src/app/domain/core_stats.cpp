/*
 * Turns one statistics report of the core into a CoreStats value, whose speeds stay 0 until
 * withSpeed returns a copy that carries them.
 */
#include "domain/core_stats.h"

namespace quorvane {

CoreStats CoreStats::fromKernelJson(const Json &object)
{
    CoreStats stats;
    stats.uploadTotal = optInt(object, "up").value_or(0);
    stats.downloadTotal = optInt(object, "down").value_or(0);
    stats.memory = optInt(object, "memory").value_or(0);
    stats.connections = optInt(object, "connections").value_or(0);
    stats.startedAt = optInt(object, "started_at").value_or(0);
    return stats;
}

CoreStats CoreStats::withSpeed(qint64 upload, qint64 download) const
{
    CoreStats copy = *this;
    copy.uploadSpeed = upload;
    copy.downloadSpeed = download;
    return copy;
}

CoreStats parseStatsJson(const Json &value)
{
    // Null and arrays give zeros here, but a wrongly typed member inside an object still fails.
    return value.is_object() ? CoreStats::fromKernelJson(value) : CoreStats {};
}

} // namespace quorvane
