#pragma once
// The core's statistics with the speeds the controller derives from consecutive reports.

#include "utils/json.h"

#include <QtGlobal>

namespace quorvane {

struct CoreStats {
    qint64 uploadSpeed = 0; // bytes since the previous report
    qint64 downloadSpeed = 0;
    qint64 uploadTotal = 0; // bytes since the core started
    qint64 downloadTotal = 0;
    qint64 memory = 0; // bytes used by the core
    qint64 connections = 0; // open now
    qint64 startedAt = 0; // as the core reports it

    // From the core's statistics object ("up", "down", "memory", "connections", "started_at");
    // numbers are truncated, absent keys give 0, speeds are 0. A key of another type fails.
    static CoreStats fromKernelJson(const Json &object);
    CoreStats withSpeed(qint64 upload, qint64 download) const;
};

// fromKernelJson for an object, all zeros for anything else.
CoreStats parseStatsJson(const Json &value);

} // namespace quorvane
