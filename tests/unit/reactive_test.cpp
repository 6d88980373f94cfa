/*
 * Pins down how signals and effects work together. An effect runs once when it is built, and each
 * signal it reads with get() during a run will start it again when a new value is set. The links
 * are made anew on every run and end with either side, so signals and effects may be destroyed in
 * any order. Each test counts runs or records the values seen, since an extra run is as much a
 * failure as a missing one.
 */
#include "reactive/effect.h"
#include "reactive/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using reactive::Effect;
using reactive::Signal;

TEST(Reactive, EffectRunsAtOnceAndOnEveryChange)
{
    Signal<int> count(1);
    std::vector<int> seen;
    Effect effect([&] { seen.push_back(count.get()); });
    count.set(2);
    count.set(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(Reactive, EqualWriteDoesNotNotifyButRecordsWithoutEqualityDo)
{
    Signal<int> count(1);
    int runs = 0;
    Effect effect([&] {
        count.get();
        ++runs;
    });
    count.set(1);
    EXPECT_EQ(runs, 1);

    // This type has no operator==, so the signal cannot tell that the second record is the same
    // and has to notify.
    struct Record {
        int value;
    };
    Signal<Record> record(Record{1});
    int recordRuns = 0;
    Effect recordEffect([&] {
        record.get();
        ++recordRuns;
    });
    record.set(Record{1});
    EXPECT_EQ(recordRuns, 2);
}

TEST(Reactive, PeekDoesNotSubscribe)
{
    Signal<int> count(1);
    int runs = 0;
    Effect effect([&] {
        count.peek();
        ++runs;
    });
    count.set(5);
    EXPECT_EQ(runs, 1);
}

TEST(Reactive, DependenciesFollowWhatTheLastRunRead)
{
    Signal<bool> useA(true);
    Signal<int> a(0);
    Signal<int> b(0);
    int runs = 0;
    Effect effect([&] {
        // The first run reads useA and a, so b has no link yet. After useA turns false the run
        // reads useA and b, and the link to a is gone.
        ++runs;
        (void)(useA.get() ? a.get() : b.get());
    });
    b.set(1); // not read yet
    EXPECT_EQ(runs, 1);
    useA.set(false);
    EXPECT_EQ(runs, 2);
    a.set(1); // no longer read
    EXPECT_EQ(runs, 2);
    b.set(2);
    EXPECT_EQ(runs, 3);
}

TEST(Reactive, EffectWritingAnotherSignalDrivesItsReaders)
{
    Signal<int> celsius(0);
    Signal<int> doubled(0);
    Effect derive([&] { doubled.set(celsius.get() * 2); });
    std::vector<int> seen;
    Effect watch([&] { seen.push_back(doubled.get()); });
    celsius.set(21);
    EXPECT_EQ(doubled.peek(), 42);
    EXPECT_EQ(seen, (std::vector<int>{0, 42}));
}

TEST(Reactive, EffectChangingItsOwnInputSettles)
{
    Signal<int> value(0);
    std::vector<int> seen;
    // Setting 15 starts a run that writes 10 to the signal it has just read. That starts one more
    // run, which sees 10, writes nothing and so ends the chain.
    Effect clamp([&] {
        const int v = value.get();
        seen.push_back(v);
        if (v > 10)
            value.set(10);
    });
    value.set(15);
    EXPECT_EQ(value.peek(), 10);
    EXPECT_EQ(seen, (std::vector<int>{0, 15, 10}));
}

TEST(Reactive, DisposedEffectsStopAndSignalsMayDieFirst)
{
    Signal<int> count(0);
    int runs = 0;
    auto effect = std::make_unique<Effect>([&] {
        count.get();
        ++runs;
    });
    effect.reset();
    count.set(1);
    EXPECT_EQ(runs, 1);

    // A signal destroyed before the effect that read it leaves no dangling link.
    auto shortLived = std::make_unique<Signal<int>>(0);
    // The reader is still alive when its signal goes, and is destroyed only at the end of the
    // test, when it must not reach back to the signal.
    Effect reader([&] { shortLived->get(); });
    shortLived.reset();
}

TEST(Reactive, EffectDisposingAnotherDuringNotificationIsSafe)
{
    Signal<int> trigger(0);
    std::unique_ptr<Effect> second;
    int secondRuns = 0;
    // This effect is built while second is still null, and it subscribes to the trigger first. On
    // the value 1 it destroys the other effect in the middle of the notification, so secondRuns
    // must stay at 1, the run from its construction.
    Effect first([&] {
        if (trigger.get() == 1)
            second.reset();
    });
    second = std::make_unique<Effect>([&] {
        trigger.get();
        ++secondRuns;
    });
    trigger.set(1);
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(second, nullptr);
}
