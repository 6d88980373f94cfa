/*
 * Checks the text and type name under which errors are reported, and the coroutine helpers that
 * wait or put a time limit on a task. Errors are passed as exception pointers, so one table can
 * hold unrelated types. The asynchronous tests run on a real event loop, so their time checks
 * leave a wide margin.
 */
#include "support/event_loop.h"
#include "utils/async.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <stdexcept>

using namespace quorvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

TEST(Errors, TextFormsAndTypeNames)
{
    struct Case {
        std::exception_ptr error;
        QString text;
        QString type;
    };
    // Durations are printed with six decimals: 3723000123 microseconds are 1 hour, 2 minutes, 3
    // seconds and 123 microseconds. A foreign std::exception is reported as a plain Exception with
    // its what() text.
    const Case cases[] = {
        {std::make_exception_ptr(StateError(u"Failed to connect to service process"_s)),
            u"Bad state: Failed to connect to service process"_s, u"StateError"_s},
        {std::make_exception_ptr(TimeoutException(5s, u"connect"_s)),
            u"TimeoutException after 0:00:05.000000: connect"_s, u"TimeoutException"_s},
        {std::make_exception_ptr(TimeoutException(std::chrono::microseconds(3723000123), u"x"_s)),
            u"TimeoutException after 1:02:03.000123: x"_s, u"TimeoutException"_s},
        {std::make_exception_ptr(JsonRpcException(-32000, u"config invalid"_s)), u"JsonRpcException: config invalid"_s,
            u"JsonRpcException"_s},
        {std::make_exception_ptr(TunElevationException(u"denied"_s)), u"TunElevationException: denied"_s,
            u"TunElevationException"_s},
        {std::make_exception_ptr(HttpException(204)), u"HttpException: HTTP 204"_s, u"HttpException"_s},
        {std::make_exception_ptr(Exception(u"plain"_s)), u"Exception: plain"_s, u"Exception"_s},
        {std::make_exception_ptr(std::runtime_error("foreign")), u"Exception: foreign"_s, u"Exception"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorText(c.error), c.text);
        EXPECT_EQ(errorTypeName(c.error), c.type);
    }
    EXPECT_STREQ(StateError(u"x"_s).what(), "Bad state: x");
}

namespace {
// Sets the flag only after the wait. The flag belongs to the caller and must stay alive until the
// task has finished, even if nobody awaits it any more.
QCoro::Task<int> answerAfter(std::chrono::milliseconds wait, int value, bool *finished = nullptr)
{
    co_await delay(wait);
    if (finished)
        *finished = true;
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds wait)
{
    // Waits first, so that the failure comes from a resumed coroutine and not during the initial
    // call.
    co_await delay(wait);
    throw StateError(u"inner failed"_s);
}
} // namespace

TEST(Async, WithTimeoutPassesResultsAndFailuresThrough)
{
    EXPECT_EQ(test::await(withTimeout(answerAfter(5ms, 7), 1s, u"slow"_s)), 7);
    EXPECT_THROW(test::await(withTimeout(failAfter(5ms), 1s, u"slow"_s)), StateError);
}

TEST(Async, WithTimeoutFailsWhenTheBoundPassesAndLeavesTheWorkRunning)
{
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    try {
        test::await(withTimeout(answerAfter(600ms, 1, &finished), 20ms, u"probe"_s));
        FAIL() << "no timeout";
    } catch (const TimeoutException &e) {
        EXPECT_EQ(e.text(), u"TimeoutException after 0:00:00.020000: probe"_s);
    }
    // Well under the 600 ms of the work, so the wait ended at the 20 ms limit.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_FALSE(finished);
    // Shows that the work was not cancelled, and keeps the local flag alive until the task has
    // written to it.
    EXPECT_TRUE(test::spinUntil([&] { return finished; }));
}

TEST(Async, WithTimeoutOnAnAlreadyFinishedTask)
{
    // Has no suspension point, so the task is already done when withTimeout receives it.
    auto ready = []() -> QCoro::Task<> { co_return; };
    test::await(withTimeout(ready(), 10ms, u"never"_s));
    // Waits past the 10 ms limit, so that a timer still running would fire within the test.
    test::spinFor(30ms); // the dropped timer must not resume anything
}

TEST(Async, DelayWaitsOnTheEventLoop)
{
    QElapsedTimer clock;
    clock.start();
    test::await(delay(30ms));
    EXPECT_GE(clock.elapsed(), 25); // coarse timers may fire a little early
}
