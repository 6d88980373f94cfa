// The core controller against the fake core and a scripted service manager, on a real event loop
// with shortened waits.
#include "core/lib_core.h"
#include "support/core_timings.h"
#include "support/event_loop.h"
#include "support/fake_core.h"
#include "support/fake_service_manager.h"
#include "support/log_capture.h"
#include "support/task_probe.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Shared answer with one group. Outbound "b" deliberately has no "delay", so the answer also
// covers an outbound without a measured delay, while "a" gives 12 and is the selected one.
const Json groupsAnswer
    = Json::array({Json {{"tag", "proxy"}, {"type", "selector"}, {"selectable", true}, {"selected", "a"},
        {"items",
            Json::array(
                {Json {{"tag", "a"}, {"type", "socks"}, {"delay", 12}}, Json {{"tag", "b"}, {"type", "socks"}}})}}});

// Fixture that pairs one controller with a fake core and a scripted service manager. SetUp builds
// the controller but does not call init, so a test can first change the core's answers, the
// service manager or the timings.
class LibCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Constants::setHomeDir(home.path());
        core = std::make_unique<FakeCore>();
        core->answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
        core->answer(u"core.queryProxies"_s, FakeCore::Reply::result(groupsAnswer));
        core->answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", {"Rule", "Global"}}}));
        core->answer(u"core.stop"_s, FakeCore::Reply::result(nullptr));
        // The callback runs when the service manager is created, which happens during init and not
        // in the controller's constructor. A test can therefore install another factory after
        // SetUp and still have it take effect.
        FakeServiceManager::install([this](FakeServiceManager &m) { configureManager(m); }, &manager);
        lib = std::make_unique<LibCore>(fastCoreTimings());
    }

    // Needs a controller in lib, so a test that destroys it has to put a new one there before it
    // ends. The factory is removed only after the controller is gone.
    void TearDown() override
    {
        await(lib->dispose());
        // Lets the event loop run for a moment while the controller still exists, so that work
        // left over from dispose can finish before the reset.
        spinFor(20ms);
        lib.reset();
        FakeServiceManager::uninstallFactory();
        // The writer is global and would outlive the test. It is null when init failed, hence the
        // check.
        if (auto writer = LogFileWriter::global())
            await(writer->close());
    }

    // By default starting the core lets the fake core listen again.
    virtual void configureManager(FakeServiceManager &m)
    {
        // The lambda reads the core through the fixture when it is called, so it acts on whatever
        // core the test has set up by then.
        m.onStart = [this] { return core->listen(); };
    }

    // Counts what the fake core has recorded for the method. Tests call clearRequests first when
    // earlier traffic, such as that of init, would blur the count.
    std::size_t requestCount(const QString &method) const { return core->requestsFor(method).size(); }

    // Members are destroyed in reverse order, so the temporary home outlives both the core and the
    // controller that use paths in it.
    TempHome home;
    std::unique_ptr<FakeCore> core;
    // Not owned here. It is filled in through the address given to install, so it can be used once
    // init has created the service manager.
    FakeServiceManager *manager = nullptr;
    std::unique_ptr<LibCore> lib;
};

TEST_F(LibCoreTest, InitConnectsToARunningCoreWithoutStartingIt)
{
    await(lib->init());
    EXPECT_TRUE(lib->isReady());
    EXPECT_EQ(manager->starts, 0);
    EXPECT_EQ(lib->state.peek(), u"running"_s);
    EXPECT_TRUE(lib->kernelStarted.peek());
    // The groups are waited for separately because the test does not rely on them being there when
    // init returns.
    ASSERT_TRUE(spinUntil([&] { return !lib->proxyGroups.peek().isEmpty(); }));
    EXPECT_EQ(lib->selectedProxies.peek().value(u"proxy"_s), u"a"_s);
    EXPECT_EQ(lib->proxyDelays.peek().value(u"a"_s), 12);
    ASSERT_TRUE(spinUntil([&] { return lib->availableModes.peek().size() == 2; }));
    // The core answered "Rule" and "Global"; the controller publishes mode names in lower case.
    EXPECT_EQ(lib->availableModes.peek(), (QStringList {u"rule"_s, u"global"_s}));
    ASSERT_NE(LogFileWriter::global(), nullptr);
    EXPECT_EQ(LogFileWriter::global()->path(), home.filePath(u"quorvane.log"_s));
}

TEST_F(LibCoreTest, InitStartsTheCoreWhenNothingAnswers)
{
    // With the listener closed the first connection attempt fails. The fixture's default start
    // hook makes the core listen again, so one service start is enough and no direct process is
    // needed.
    core->stopListening();
    await(lib->init());
    EXPECT_EQ(manager->starts, 1);
    EXPECT_EQ(manager->directStarts, 0);
    EXPECT_EQ(lib->state.peek(), u"running"_s);
}

TEST_F(LibCoreTest, InitFallsBackToTheDirectProcess)
{
    LogCapture log(home.path());
    core->stopListening();
    manager = nullptr;
    FakeServiceManager::install(
        [this](FakeServiceManager &m) {
            m.onStart = [] { return true; }; // the service "starts" but never answers
            m.onStartDirect = [this] { return core->listen(); };
        },
        &manager);
    await(lib->init());
    EXPECT_EQ(manager->starts, 1);
    // The service that started without answering is also stopped once, and the direct process then
    // brings the listener up.
    EXPECT_EQ(manager->stops, 1);
    EXPECT_EQ(manager->directStarts, 1);
    EXPECT_EQ(log.matching(u"Fallback: started with built-in core (TUN unavailable)"_s).size(), 1);
}

TEST_F(LibCoreTest, InitFailsWhenNoCoreComesUp)
{
    core->stopListening();
    manager = nullptr;
    // The callback sets no hooks, so neither the service start nor the direct start makes the core
    // listen, and init has nothing left to try.
    FakeServiceManager::install([](FakeServiceManager &) {}, &manager);
    try {
        await(lib->init());
        FAIL() << "init succeeded";
    } catch (const StateError &e) {
        EXPECT_EQ(e.text(), u"Bad state: Failed to connect to service process"_s);
    }
    // A failed init leaves the controller not ready, with no global log writer, and later calls
    // fail with a StateError too.
    EXPECT_FALSE(lib->isReady());
    EXPECT_EQ(LogFileWriter::global(), nullptr);
    EXPECT_THROW(await(lib->getVersion()), StateError);
}

TEST_F(LibCoreTest, AfterAFailedInitNoHeartbeatRunsUntilARestartSucceeds)
{
    // The plain core "starts" but never answers: init fails after the fallback rebound the worker.
    core->stopListening();
    manager = nullptr;
    FakeServiceManager::install([](FakeServiceManager &m) { m.onStartDirect = [] { return true; }; }, &manager);
    EXPECT_THROW(await(lib->init()), StateError);
    EXPECT_FALSE(lib->isReady());
    lib->startHeartbeat(); // as start-up does
    // The counts are taken after the failed init has made its own attempts. If a heartbeat ran,
    // its failed probe would lead to a reconnect and raise them.
    const int starts = manager->starts;
    const int directStarts = manager->directStarts;
    spinFor(400ms); // several heartbeat intervals
    EXPECT_EQ(manager->starts, starts);
    EXPECT_EQ(manager->directStarts, directStarts);

    // A restart that fails as well leaves it so; one that connects starts the heartbeat.
    EXPECT_THROW(await(lib->restart()), StateError);
    EXPECT_FALSE(lib->isReady());
    // Until now the service start had no hook that opens the listener. With this one the next
    // restart can connect.
    manager->onStart = [this] { return core->listen(); };
    await(lib->restart());
    EXPECT_TRUE(lib->isReady());
    EXPECT_EQ(lib->state.peek(), u"running"_s);
    // Drops the state queries that the restart itself sent, so a query seen after this point comes
    // from the heartbeat.
    core->clearRequests();
    EXPECT_TRUE(spinUntil([&] { return requestCount(u"core.queryState"_s) >= 1; }, 1s)); // the heartbeat's probe
}

TEST_F(LibCoreTest, StateEventsFollowTheStateMachine)
{
    // In the "initialized" state the controller is connected but does not ask for proxies, so the
    // later counts start from zero.
    core->answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
    await(lib->init());
    EXPECT_EQ(lib->state.peek(), u"initialized"_s);
    EXPECT_EQ(requestCount(u"core.queryProxies"_s), 0u);
    int hookRuns = 0;
    lib->onKernelRunning = [&] { ++hookRuns; };

    core->notify(u"event.stateUpdate"_s, Json {{"state", "running"}});
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.queryProxies"_s) == 1; }));
    core->notify(u"event.stateUpdate"_s, Json {{"state", "running"}});
    // Serves as a marker: it is sent after the repeated "running", so once the mode has changed
    // the repeat has been handled too. The counts below then show that it caused no second query
    // and no second hook run.
    core->notify(u"event.modeUpdate"_s, Json {{"mode", "GLOBAL"}});
    ASSERT_TRUE(spinUntil([&] { return lib->mode.peek() == u"global"_s; }));
    EXPECT_EQ(requestCount(u"core.queryProxies"_s), 1u);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(lib->kernelStarted.peek());
    ASSERT_TRUE(spinUntil([&] { return !lib->proxyGroups.peek().isEmpty(); }));

    // Leaving "running" empties the groups and delays, while the selection and the started flag
    // stay.
    core->notify(u"event.stateUpdate"_s, Json {{"state", "stopping"}});
    ASSERT_TRUE(spinUntil([&] { return lib->state.peek() == u"stopping"_s; }));
    EXPECT_TRUE(lib->proxyGroups.peek().isEmpty());
    EXPECT_TRUE(lib->proxyDelays.peek().isEmpty());
    EXPECT_FALSE(lib->selectedProxies.peek().isEmpty()); // survives a clear
    EXPECT_TRUE(lib->kernelStarted.peek()); // never returns to false
}

TEST_F(LibCoreTest, SpeedsComeFromConsecutiveTotals)
{
    await(lib->init());
    LogCapture log(home.path());
    struct Step {
        Json report;
        qint64 up, down;
    };
    // Speed is the new total minus the previous one, with fractions dropped and negative results
    // raised to zero. Up: 100 - 0 = 100, 150 - 100 = 50, then 10 - 150 gives 0. Down: 50 - 0 = 50,
    // 80.9 counts as 80 and 80 - 50 = 30, then 5 - 80 gives 0.
    const Step steps[] = {
        {Json {{"up", 100}, {"down", 50}, {"connections", 3}, {"memory", 4096}}, 100, 50}, // first after a clear
        {Json {{"up", 150}, {"down", 80.9}, {"connections", 2}}, 50, 30},
        {Json {{"up", 10}, {"down", 5}}, 0, 0}, // the core restarted: lower totals
    };
    for (const Step &step : steps) {
        core->notify(u"event.trafficUpdate"_s, step.report);
        // The upload totals differ from step to step, so a match shows that this report, and not
        // the one before it, has been taken in.
        ASSERT_TRUE(
            spinUntil([&] { return lib->stats.peek() && lib->stats.peek()->uploadTotal == step.report["up"]; }));
        EXPECT_EQ(lib->stats.peek()->uploadSpeed, step.up);
        EXPECT_EQ(lib->stats.peek()->downloadSpeed, step.down);
    }
    // The last report had no "connections", which counts as 0 and does not keep the earlier 2.
    EXPECT_EQ(lib->connectionCount.peek(), 0);

    // A total that is not a number and a negative one are each logged and dropped, so the stats
    // keep the last good upload total of 10.
    core->notify(u"event.trafficUpdate"_s, Json {{"up", "many"}});
    core->notify(u"event.trafficUpdate"_s, Json {{"up", -5}});
    ASSERT_TRUE(spinUntil([&] { return log.matching(u"[traffic]"_s).size() == 2; }));
    EXPECT_EQ(lib->stats.peek()->uploadTotal, 10);
}

TEST_F(LibCoreTest, ClosedPipeReconnectsOnTheSameWorkerFirst)
{
    await(lib->init());
    const IpcWorker *worker = lib->currentWorker();
    QStringList states;
    // The effect runs once at creation and records the current "running", then again on each
    // change. The comparison below skips that first entry.
    reactive::Effect watch([&] { states << lib->state.get(); });

    core->closeConnections();
    ASSERT_TRUE(spinUntil([&] { return states.size() >= 3; }));
    EXPECT_EQ(states.mid(1, 2), (QStringList {u"destroyed"_s, u"running"_s}));
    EXPECT_EQ(lib->currentWorker(), worker);
    EXPECT_EQ(manager->stops, 0);
    // One connection from init and one from the reconnect. The core kept listening, so the service
    // manager was not needed.
    EXPECT_EQ(core->acceptedCount(), 2);
}

TEST_F(LibCoreTest, LostCoreIsStartedAgainAndTheHookRuns)
{
    await(lib->init());
    bool hookRan = false;
    lib->onProcessReady = [&hookRan]() -> QCoro::Task<> {
        hookRan = true;
        co_return;
    };
    // The listener goes first. If the connection were closed first, the quick reconnect could
    // still be accepted and no start would follow.
    core->stopListening();
    core->closeConnections();
    ASSERT_TRUE(spinUntil([&] { return hookRan; }, 5s));
    EXPECT_EQ(manager->stops, 1);
    EXPECT_EQ(manager->starts, 1);
    EXPECT_EQ(lib->state.peek(), u"running"_s);
}

TEST_F(LibCoreTest, HeartbeatNoticesAStalledCore)
{
    await(lib->init());
    LogCapture log(home.path());
    lib->startHeartbeat();
    // The core stops answering with the pipe open, and recovers once the controller gave up on it.
    bool stalled = true;
    // The function is called for each request, so changing the flag affects the queries that come
    // after it.
    core->answer(u"core.queryState"_s,
        [&stalled](const Json &) { return stalled ? FakeCore::Reply::none() : FakeCore::Reply::result("running"); });
    QStringList states;
    reactive::Effect watch([&] {
        states << lib->state.get();
        // The core recovers exactly when the controller reports the loss, so the probe has to time
        // out first and the reconnect then gets an answer.
        if (states.last() == u"destroyed"_s)
            stalled = false;
    });
    ASSERT_TRUE(spinUntil([&] { return states.size() >= 3; }, 3s));
    EXPECT_EQ(states, (QStringList {u"running"_s, u"destroyed"_s, u"running"_s}));
    EXPECT_EQ(log.matching(u"[WARNING] [ipc] IPC heartbeat failed: TimeoutException after 0:00:00.060000"_s).size(), 1);
    EXPECT_EQ(core->acceptedCount(), 2);
}

// A core that accepts connections but never answers is not kept by the reconnect: it is stopped
// and a new one started, as for a core that went away.
TEST_F(LibCoreTest, AHungCoreIsReplaced)
{
    await(lib->init());
    bool hung = true;
    core->answer(u"core.queryState"_s,
        [&hung](const Json &) { return hung ? FakeCore::Reply::none() : FakeCore::Reply::result("running"); });
    // Unlike in the stall test, only a new start ends the hang. Reconnecting to the same core gets
    // no answer, so the controller has to go as far as replacing it.
    manager->onStart = [&] {
        hung = false;
        return core->listen();
    };
    lib->startHeartbeat();
    ASSERT_TRUE(spinUntil([&] { return manager->starts == 1 && lib->state.peek() == u"running"_s; }, 5s));
    EXPECT_GE(manager->stops, 1);
}

// Exit's stop waits for the core only so long; past that the core's process is stopped by force.
TEST_F(LibCoreTest, DisposeEndsSoonWhateverTheCoreDoes)
{
    struct Case {
        const char *name;
        FakeCore::Reply stopReply;
        int forceStops;
    };
    // The late answer comes after 20 s, well past the 5 s the test waits, so dispose can pass that
    // case only by giving up by itself.
    const Case cases[] = {
        {"answers", FakeCore::Reply::result(nullptr), 0},
        {"silent", FakeCore::Reply::none(), 1},
        {"answers too late", FakeCore::Reply::result(nullptr).after(20s), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LibCoreTimings timings = fastCoreTimings();
        timings.rpc.defaultTimeout = 30s; // the call's own bound is far away
        timings.rpc.longTimeout = 30s;
        // A new controller gets a new service manager at init, so forceStops starts from zero in
        // each case.
        lib = std::make_unique<LibCore>(timings);
        await(lib->init());
        core->answer(u"core.stop"_s, c.stopReply);
        // Started without blocking, so a dispose that hangs fails the 5 s wait instead of hanging
        // the test.
        auto disposing = start(lib->dispose());
        ASSERT_TRUE(spinUntil([&] { return disposing->done; }, 5s));
        EXPECT_EQ(manager->forceStops, c.forceStops);
        EXPECT_EQ(requestCount(u"core.stop"_s), 1u);
        core->clearRequests();
        core->closeConnections();
    }
}

// Work the controller started ends with it: a connection attempt or reconnect still waiting when
// the controller is destroyed finishes without touching it (ASan sees any access).
TEST_F(LibCoreTest, DestroyedWhileConnectingEndsItsWork)
{
    // Nothing answers and nothing can be started: the controller keeps retrying.
    core->stopListening();
    auto initializing = start(lib->init());
    // Replaces the default hook, which would let the core listen again. This works because init
    // has already created the service manager by the time start returns.
    manager->onStart = [] { return false; };
    spinFor(30ms);
    lib.reset();
    ASSERT_TRUE(spinUntil([&] { return initializing->done; }, 5s));
    // The pending init ends with an error, so its caller is not left waiting after the controller
    // is gone.
    EXPECT_EQ(initializing->errorText(), u"Bad state: The core controller is gone"_s);

    // A reconnect after the pipe closed, destroyed in its retries.
    ASSERT_TRUE(core->listen());
    lib = std::make_unique<LibCore>(fastCoreTimings());
    await(lib->init());
    manager->onStart = [] { return false; };
    core->stopListening();
    core->closeConnections();
    // "destroyed" shows that the loss was noticed, so the reset below falls into the reconnect.
    ASSERT_TRUE(spinUntil([&] { return lib->state.peek() == u"destroyed"_s; }));
    spinFor(20ms);
    lib.reset();
    spinFor(1500ms); // past every retry and pause of the reconnect
    // TearDown calls dispose on the controller, so there has to be one again.
    lib = std::make_unique<LibCore>(fastCoreTimings());
}

TEST_F(LibCoreTest, HeartbeatFailuresDuringAnExclusiveSectionAreIgnored)
{
    await(lib->init());
    LogCapture log(home.path());
    const IpcWorker *before = lib->currentWorker();
    // A probe waits on a core that stopped answering...
    core->answer(u"core.queryState"_s, FakeCore::Reply::none());
    core->clearRequests();
    lib->startHeartbeat();
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.queryState"_s) == 1; }));
    // ...when a restart begins; the probe's bound passes while the restart still waits for its
    // "core.stop" on the same worker.
    core->answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
    // The delay of 150 ms is longer than the probe's 60 ms bound, so the probe expires while the
    // restart is still waiting here.
    core->answer(u"core.stop"_s, FakeCore::Reply::result(nullptr).after(150ms));
    await(lib->restart());
    EXPECT_TRUE(log.matching(u"IPC heartbeat failed"_s).isEmpty());
    EXPECT_EQ(requestCount(u"core.stop"_s), 1u);
    EXPECT_NE(lib->currentWorker(), before);
    EXPECT_EQ(lib->state.peek(), u"running"_s);
    EXPECT_EQ(manager->stops, 1); // the restart's own, no reconnect's
}

TEST_F(LibCoreTest, OnlyTheNewestRefreshPublishes)
{
    // Keeps init from querying the proxies itself, so the first query counted below is the test's
    // own.
    core->answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
    await(lib->init());
    int calls = 0;
    core->answer(u"core.queryProxies"_s, [&calls](const Json &) {
        // The increment happens here, so the check further down sees the same call number. Call 1
        // answers "old" after 150 ms, call 2 "new" at once, and the older answer therefore arrives
        // last.
        Json group = Json {{"tag", ++calls == 1 ? "old" : "new"}, {"type", "selector"}};
        FakeCore::Reply reply = FakeCore::Reply::result(Json::array({group}));
        return calls == 1 ? reply.after(150ms) : reply;
    });
    lib->_queryAndUpdate();
    // The first request must have reached the core before the second is made, or "old" and "new"
    // could not be told apart by call number.
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.queryProxies"_s) == 1; }));
    lib->_queryAndUpdate();
    // Longer than the 150 ms delay, so the outdated answer has arrived and had its chance to
    // overwrite the newer one.
    spinFor(300ms);
    ASSERT_EQ(lib->proxyGroups.peek().size(), 1);
    EXPECT_EQ(lib->proxyGroups.peek().first().tag, u"new"_s);
}

TEST_F(LibCoreTest, ARefreshInFlightWhenTheCoreStopsPublishesNothing)
{
    core->answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
    await(lib->init());
    // The delay keeps the refresh open while the core reports "stopped". Without it the groups
    // would be published before the stop and the test would show nothing.
    core->answer(u"core.queryProxies"_s, FakeCore::Reply::result(groupsAnswer).after(150ms));
    core->notify(u"event.stateUpdate"_s, Json {{"state", "running"}});
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.queryProxies"_s) == 1; }));
    core->notify(u"event.stateUpdate"_s, Json {{"state", "stopped"}});
    ASSERT_TRUE(spinUntil([&] { return lib->state.peek() == u"stopped"_s; }));
    spinFor(300ms); // the refresh's answer arrives meanwhile
    EXPECT_TRUE(lib->proxyGroups.peek().isEmpty());
    EXPECT_TRUE(lib->proxyDelays.peek().isEmpty());
}

TEST_F(LibCoreTest, SelectProxyUpdatesTheMapOnlyOnSuccess)
{
    await(lib->init());
    ASSERT_TRUE(spinUntil([&] { return !lib->selectedProxies.peek().isEmpty(); }));
    // The selection must follow the core's answer: after this error the map still says "a", and it
    // changes to "b" only once the core accepts.
    core->answer(u"core.selectProxy"_s, FakeCore::Reply::error(-32000, u"no such outbound"_s));
    EXPECT_THROW(await(lib->selectProxy(u"proxy"_s, u"zzz"_s)), JsonRpcException);
    EXPECT_EQ(lib->selectedProxies.peek().value(u"proxy"_s), u"a"_s);

    core->answer(u"core.selectProxy"_s, FakeCore::Reply::result(nullptr));
    await(lib->selectProxy(u"proxy"_s, u"b"_s));
    EXPECT_EQ(lib->selectedProxies.peek().value(u"proxy"_s), u"b"_s);
    // The rejected request was recorded too, so the last entry is the one for "b".
    EXPECT_EQ(core->requestsFor(u"core.selectProxy"_s).back().params(),
        (Json {{"group_tag", "proxy"}, {"outbound_tag", "b"}}));
}

TEST_F(LibCoreTest, AfterDisposeAClosedPipeChangesNothing)
{
    LibCoreTimings timings = fastCoreTimings();
    timings.heartbeatProbe = 2000ms; // the probe is still waiting when the pipe closes
    lib = std::make_unique<LibCore>(timings);
    await(lib->init());
    // A heartbeat probe and dispose's "core.stop" both wait on a core that no longer answers...
    core->answer(u"core.queryState"_s, FakeCore::Reply::none());
    core->answer(u"core.stop"_s, FakeCore::Reply::none());
    core->clearRequests();
    lib->startHeartbeat();
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.queryState"_s) == 1u; }));
    // A QCoro task begins running when it is called, so dispose is under way here without being
    // awaited, and the test can close the pipe in the middle of it.
    QCoro::Task<> disposing = lib->dispose();
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.stop"_s) == 1u; }));
    // Taken after dispose has begun, so a change made by dispose itself does not count against the
    // comparison.
    const QString before = lib->state.peek();
    // ...when the core closes the pipe: both fail, and nothing may start a reconnect.
    core->closeConnections();
    await(std::move(disposing));
    spinFor(300ms); // several heartbeat intervals
    EXPECT_EQ(lib->state.peek(), before);
    EXPECT_EQ(core->acceptedCount(), 1);
    EXPECT_EQ(manager->stops, 0);
    EXPECT_EQ(manager->starts, 0);
}

TEST_F(LibCoreTest, ElevationAndServiceRemoval)
{
    await(lib->init());
    // A refused setup is reported as false and not as an exception. A successful one moves the
    // controller to a new worker.
    manager->onSetup = [] { return false; };
    EXPECT_FALSE(await(lib->elevateService()));
    const IpcWorker *before = lib->currentWorker();
    manager->onSetup = [] { return true; };
    EXPECT_TRUE(await(lib->elevateService()));
    EXPECT_NE(lib->currentWorker(), before);

    manager->onStartDirect = [] { return false; };
    try {
        await(lib->uninstallServiceAndRestart());
        FAIL() << "no failure";
    } catch (const StateError &e) {
        EXPECT_EQ(e.text(), u"Bad state: Failed to start direct process"_s);
    }
    // The service is removed before the direct start is tried, so a failed start leaves it
    // uninstalled and the state at "destroyed".
    EXPECT_EQ(manager->uninstalls, 1);
    EXPECT_EQ(lib->state.peek(), u"destroyed"_s);

    // This hook need not call listen, because the fake core has been listening throughout. The
    // same call can be repeated after the failure and then connects.
    manager->onStartDirect = [] { return true; };
    await(lib->uninstallServiceAndRestart());
    EXPECT_EQ(lib->state.peek(), u"running"_s);
}

TEST_F(LibCoreTest, RestartBringsANewConnection)
{
    await(lib->init());
    int ready = 0;
    // Set after init, so the count covers the restart alone.
    lib->onProcessReady = [&ready]() -> QCoro::Task<> {
        ++ready;
        co_return;
    };
    const IpcWorker *before = lib->currentWorker();
    await(lib->restart());
    EXPECT_NE(lib->currentWorker(), before);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(requestCount(u"core.stop"_s), 1u);
    EXPECT_EQ(lib->state.peek(), u"running"_s);
}

} // namespace
