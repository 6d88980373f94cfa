// The retry rule of the Windows pipe client, driven by a scripted opener and clock (the real
// pipe is tested under wine).
#include "platform/pipe_connect.h"

#include <gtest/gtest.h>

#include <deque>

using namespace platform;
using namespace std::chrono_literals;
using Kind = PipeConnector::Step::Kind;

namespace {

// Stands in for the pipe and the clock, so no real time passes. The connector it hands out
// captures this object's address, so the script must outlive it and must not be moved.
struct Script {
    std::deque<PipeOpenResult> results;
    std::chrono::steady_clock::time_point now {};
    int attempts = 0;

    PipeConnector connector(std::chrono::milliseconds window)
    {
        return PipeConnector(
            [this] {
                ++attempts;
                // The last result is never removed, so a script with one entry describes a pipe
                // that stays as it is. At least one result must be set before the first attempt.
                const PipeOpenResult next = results.front();
                if (results.size() > 1)
                    results.pop_front();
                return next;
            },
            20ms, window, [this] { return now; });
    }
};

TEST(PipeConnector, RetriesAnAbsentOrBusyPipeUntilItOpens)
{
    Script script;
    script.results = {{-1, kErrorFileNotFound}, {-1, kErrorPipeBusy}, {-1, kErrorPipeBusy}, {42, 0}};
    PipeConnector connector = script.connector(5000ms);
    for (const std::uint32_t error : {kErrorFileNotFound, kErrorPipeBusy, kErrorPipeBusy}) {
        const PipeConnector::Step step = connector.attempt();
        EXPECT_EQ(step.kind, Kind::retry);
        EXPECT_EQ(step.error, error);
        EXPECT_EQ(step.pause, 20ms);
        // An attempt only reports how long to wait; the waiting is left to the caller, here by
        // moving the clock.
        script.now += step.pause;
    }
    const PipeConnector::Step opened = connector.attempt();
    EXPECT_EQ(opened.kind, Kind::connected);
    EXPECT_EQ(opened.handle, 42);
}

TEST(PipeConnector, GivesUpWhenTheWindowPassesOrTheErrorIsAnotherOne)
{
    Script busy;
    busy.results = {{-1, kErrorPipeBusy}};
    PipeConnector connector = busy.connector(100ms);
    PipeConnector::Step step = connector.attempt();
    // At 80 ms a further pause still ends within the 100 ms window, so a retry is asked for; the
    // attempt at 100 ms is the last and reports the pipe's own error.
    while (step.kind == Kind::retry) {
        busy.now += step.pause;
        step = connector.attempt();
    }
    EXPECT_EQ(step.kind, Kind::failed);
    EXPECT_EQ(step.error, kErrorPipeBusy);
    EXPECT_EQ(busy.attempts, 6); // at 0, 20, 40, 60, 80 and 100 ms

    Script denied;
    denied.results = {{-1, 5}}; // access denied: no point in trying again
    const PipeConnector::Step once = denied.connector(5000ms).attempt();
    EXPECT_EQ(once.kind, Kind::failed);
    EXPECT_EQ(once.error, 5u);
    EXPECT_EQ(denied.attempts, 1);
}

} // namespace
