// The core controller with the reference core as a real process: start-up through the service
// manager, then the core killed again and again; every time a new one comes up and runs the
// configuration the ready hook hands it, and the test process keeps no leftovers. A core that
// hangs (SIGSTOP) is replaced too, and exit does not wait for one.
#include "core/lib_core.h"
#include "platform/core_host.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <csignal>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

TEST(LibCoreRecoveryTest, KilledCoreIsReplacedAndRunsAgain)
{
    TempHome home;
    Constants::setHomeDir(home.path());
    ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
    });

    LibCoreTimings timings;
    timings.rpc.connectRetryWindow = 500ms; // the pipe of a killed core never comes back
    LibCore lib(timings);

    const quint16 port = freePort();
    const QString config = QString::fromStdString(Json {{"inbounds",
                                                            Json::array({Json {{"type", "mixed"}, {"tag", "mixed-in"},
                                                                {"listen", "127.0.0.1"}, {"listen_port", port}}})},
        {"outbounds", Json::array({Json {{"type", "direct"}, {"tag", "direct"}}})},
        {"route", Json {{"final", "direct"}}}}.dump());
    int readyRuns = 0;
    lib.onProcessReady = [&lib, &config, &readyRuns]() -> QCoro::Task<> {
        ++readyRuns;
        co_await lib.startCoreWithContent(config, QString());
    };

    await(lib.init());
    ASSERT_EQ(referenceCorePids(home.path()).size(), 1);
    await(lib.startCoreWithContent(config, QString()));
    ASSERT_TRUE(spinUntil([&] { return lib.state.peek() == u"running"_s; }, 10s));
    ASSERT_NE(LogFileWriter::global(), nullptr);

    int descriptorsAfterFirst = 0;
    for (int round = 1; round <= 20; ++round) {
        const QList<int> pids = referenceCorePids(home.path());
        ASSERT_EQ(pids.size(), 1) << "round " << round;
        ::kill(pids.first(), SIGKILL);
        ASSERT_TRUE(spinUntil([&] { return lib.state.peek() == u"destroyed"_s; }, 5s)) << "round " << round;
        ASSERT_TRUE(spinUntil(
            [&] { return lib.state.peek() == u"running"_s && referenceCorePids(home.path()).size() == 1; }, 20s))
            << "round " << round;
        EXPECT_EQ(readyRuns, round);
        if (round == 1)
            descriptorsAfterFirst = openDescriptors();
    }
    // Sockets, processes and pipes of the replaced cores are all released.
    EXPECT_LE(openDescriptors(), descriptorsAfterFirst + 2);

    await(lib.dispose());
    await(lib.serviceManager()->stop());
    EXPECT_TRUE(spinUntil([&] { return referenceCorePids(home.path()).isEmpty(); }, 5s));
    await(LogFileWriter::global()->close());
    ServiceManager::setFactory({});
}

// A stopped core keeps its socket and accepts connections but answers nothing: it is replaced by
// a new core that answers. A core that hangs at exit is ended by force.
TEST(LibCoreRecoveryTest, HungCoreIsReplacedAndExitDoesNotWaitForOne)
{
    TempHome home;
    Constants::setHomeDir(home.path());
    ServiceManagerTimings managerTimings;
    managerTimings.ipcGoneRounds = 4;
    managerTimings.ipcGonePause = 100ms;
    ServiceManager::setFactory([managerTimings](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(
            homePath, platform::createCoreHost(QUORVANE_BIN_DIR), managerTimings);
    });
    LibCoreTimings timings;
    timings.heartbeatInterval = 300ms;
    timings.heartbeatProbe = 1000ms;
    timings.rpc.connectRetryWindow = 500ms;
    // Nothing stopped or hung outlives the test, whatever fails.
    const auto cleanup = qScopeGuard([&] {
        for (int pid : referenceCorePids(home.path()))
            ::kill(pid, SIGKILL);
    });
    LibCore lib(timings);
    await(lib.init());
    lib.startHeartbeat();
    const QList<int> first = referenceCorePids(home.path());
    ASSERT_EQ(first.size(), 1);

    ::kill(first.first(), SIGSTOP);
    const auto answers = [&lib] {
        try {
            return !await(lib.getVersion()).isEmpty();
        } catch (...) {
            return false;
        }
    };
    // One core is left, a new one, and it answers.
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<int> pids = referenceCorePids(home.path());
            return pids.size() == 1 && pids.first() != first.first() && answers();
        },
        30s));

    const QList<int> second = referenceCorePids(home.path());
    ::kill(second.first(), SIGSTOP);
    await(lib.dispose());
    EXPECT_TRUE(spinUntil([&] { return referenceCorePids(home.path()).isEmpty(); }, 5s));
    if (auto writer = LogFileWriter::global())
        await(writer->close());
    ServiceManager::setFactory({});
}

} // namespace
