// Awaited off-loop steps: the work runs on another thread, its result or its failure comes back to
// the awaiting coroutine on the event loop thread.
#include "support/event_loop.h"
#include "utils/errors.h"
#include "utils/off_loop_task.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <string>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

// Runs awaitOffLoop from two coroutines, one whose step returns a move-only string and one whose
// step throws. The first notes in Seen the thread of the step and the thread it resumes on; the
// test owns that struct and reads it after the await has returned.
struct Seen {
    QThread *work = nullptr;
    QThread *resumed = nullptr;
};

QCoro::Task<std::unique_ptr<std::string>> largeText(Seen *seen)
{
    auto input = std::make_unique<std::string>(4 * 1024 * 1024, 'x');
    // Must be mutable, since the step changes its captured pointer and gives it away; it can
    // therefore run only once.
    auto append = [seen, input = std::move(input)]() mutable {
        seen->work = QThread::currentThread();
        *input += "!";
        // A capture is not a local variable, so without the move this would try to copy the
        // unique_ptr.
        return std::move(input);
    };
    std::unique_ptr<std::string> text = co_await awaitOffLoop(std::move(append));
    seen->resumed = QThread::currentThread();
    co_return text;
}

QCoro::Task<> failingStep()
{
    auto fail = [] { throw FormatException(u"bad step"_s); };
    co_await awaitOffLoop(std::move(fail));
}

TEST(OffLoopTask, TheResultMovesBackToTheLoopThread)
{
    Seen seen;
    const std::unique_ptr<std::string> text = test::await(largeText(&seen));
    ASSERT_TRUE(text);
    // The 4194304 characters made on the loop thread plus the one appended by the step.
    EXPECT_EQ(text->size(), 4u * 1024 * 1024 + 1);
    EXPECT_EQ(text->back(), '!');
    EXPECT_NE(seen.work, nullptr);
    EXPECT_NE(seen.work, QThread::currentThread());
    EXPECT_EQ(seen.resumed, QThread::currentThread());
}

TEST(OffLoopTask, AFailureOfTheStepIsRethrownAsItIs)
{
    try {
        test::await(failingStep());
        FAIL() << "no failure";
    } catch (const FormatException &error) {
        EXPECT_EQ(error.text(), u"FormatException: bad step"_s);
    }
}

} // namespace
