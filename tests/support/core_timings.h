#pragma once
// The core controller's waits shortened for tests against the fake core: failures and retries
// take milliseconds instead of seconds. Tests adjust single fields where they need to.

#include "core/lib_core.h"

#include <chrono>

namespace quorvane::test {

inline LibCoreTimings fastCoreTimings()
{
    using namespace std::chrono_literals;
    LibCoreTimings timings;
    timings.connectDeadline = 1000ms;
    timings.backoffUnit = 10ms;
    timings.backoffCap = 40ms;
    timings.heartbeatInterval = 100ms;
    timings.heartbeatProbe = 60ms;
    timings.restartStopBound = 200ms;
    timings.disposeStopBound = 300ms;
    timings.rpc.defaultTimeout = 400ms;
    timings.rpc.longTimeout = 800ms;
    timings.rpc.connectTimeout = 300ms;
    timings.rpc.connectRetryInterval = 5ms;
    timings.rpc.connectRetryWindow = 100ms;
    return timings;
}

} // namespace quorvane::test
