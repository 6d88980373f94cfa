/*
 * Builds the controller and its scripted peer, connects them before the constructor returns, and
 * takes them down in reverse.
 */
#include "support/core_under_test.h"
#include "support/core_timings.h"

#include "support/event_loop.h"
#include "support/fake_service_manager.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane::test {

CoreUnderTest::CoreUnderTest()
    : _core(std::make_unique<FakeCore>())
{
    // These answers must exist before init(), since FakeCore replies with an error to a method it
    // has no handler for.
    _core->answer(u"core.queryState"_s, FakeCore::Reply::result("initialized"));
    _core->answer(u"core.queryProxies"_s, FakeCore::Reply::result(Json::array()));
    _core->answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", Json::array()}}));
    _core->answer(u"core.stop"_s, FakeCore::Reply::result(nullptr));
    FakeCore *core = _core.get();
    // Starting the service only makes the fake listen again, which does nothing if it already
    // does.
    FakeServiceManager::install(
        [core](FakeServiceManager &m) { m.onStart = [core] { return core->listen(); }; }, &_manager);
    LibCoreTimings timings = fastCoreTimings();
    timings.heartbeatInterval = 10000ms;
    timings.heartbeatProbe = 3000ms;
    timings.restartStopBound = 5000ms;
    timings.rpc.defaultTimeout = 2000ms;
    timings.rpc.longTimeout = 4000ms;
    _lib = std::make_unique<LibCore>(timings);
    LibCore::useInstance(_lib.get());
    await(_lib->init());
}

CoreUnderTest::~CoreUnderTest()
{
    // The shared pointer is cleared first, so nobody reaches a controller that is being disposed.
    // The fake core still answers during dispose().
    LibCore::useInstance(nullptr);
    await(_lib->dispose());
    spinFor(20ms);
    _lib.reset();
    FakeServiceManager::uninstallFactory();
}

} // namespace quorvane::test
