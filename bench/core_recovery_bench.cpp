// Core controller recovery figures against the reference core as a real process, with the
// controller's production waits:
//  - time from a SIGKILL of the core to state "running" again (the pipe closes, a reconnect is
//    tried, then a new core is started and handed its configuration);
//  - time from a stalled core (SIGSTOP: pipe open, no answers) to the controller noticing;
//  - resident memory and open descriptors of this process after the 1st and 20th recovery.
#include "bench_support.h"
#include "core/lib_core.h"
#include "platform/core_host.h"
#include "support/process_probe.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace quorvane;
using bench::run;
using bench::spinUntil;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using quorvane::test::freePort;
using quorvane::test::openDescriptors;
using quorvane::test::referenceCorePids;
using quorvane::test::residentKiB;

namespace {

// The vector is taken by value, so sorting leaves the caller's order alone. For an even count the
// result is the upper of the two middle values, not their mean: 20 values give index 10, the 11th
// smallest. The vector must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"runtime"_s));
    // The XDG base directory specification requires the runtime directory to be accessible by its
    // owner only.
    QFile::setPermissions(
        root.filePath(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before LibCore exists, so that whatever reads the variable later, child processes
    // included, sees the temporary directory.
    qputenv("XDG_RUNTIME_DIR", root.filePath(u"runtime"_s).toUtf8());
    const QString home = root.filePath(u"home"_s);
    QDir().mkpath(home);
    Constants::setHomeDir(home);
    const std::string binDir = (QCoreApplication::applicationDirPath() + u"/../bin"_s).toStdString();
    ServiceManager::setFactory([binDir](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(binDir));
    });

    LibCore lib; // production waits
    // Built once, so each restarted core is given the same listening port. freePort() is not asked
    // again between rounds.
    const QString config = QString::fromStdString(Json {
        {"inbounds",
            Json::array(
                {Json {{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", freePort()}}})},
        {"outbounds", Json::array({Json {{"type", "direct"}, {"tag", "direct"}}})}}
                                                      .dump());
    // Installed before init(), so that a core started later in place of a killed one is handed
    // this same configuration without the loop below doing anything.
    lib.onProcessReady = [&lib, &config]() -> QCoro::Task<> { co_await lib.startCoreWithContent(config, QString()); };

    run(lib.init());
    run(lib.startCoreWithContent(config, QString()));
    if (!spinUntil([&] { return lib.state.peek() == u"running"_s; }, 10s)) {
        std::fprintf(stderr, "the core did not reach running\n");
        return 1;
    }
    // The kill rounds show up as a closed pipe, but the stall further down keeps the pipe open and
    // is noticed only through this heartbeat.
    lib.startHeartbeat();

    std::vector<double> recoverySeconds;
    long rssAfterFirst = 0;
    int fdsAfterFirst = 0;
    constexpr int rounds = 20;
    for (int round = 1; round <= rounds; ++round) {
        const QList<int> pids = referenceCorePids(home);
        // Exactly one core must exist: with none there is nothing to kill, and with several the
        // signal could hit one the controller is not using.
        if (pids.size() != 1) {
            std::fprintf(stderr, "round %d: %lld cores\n", round, static_cast<long long>(pids.size()));
            return 1;
        }
        // Started before the signal, so the figure includes the time taken to notice the death.
        QElapsedTimer clock;
        clock.start();
        ::kill(pids.first(), SIGKILL);
        // Just after the kill the state still reads "running". Without this wait the next one
        // could return at once and record a recovery of almost 0 s.
        spinUntil([&] { return lib.state.peek() == u"destroyed"_s; }, 10s);
        if (!spinUntil([&] { return lib.state.peek() == u"running"_s; }, 60s)) {
            std::fprintf(stderr, "round %d: no recovery\n", round);
            return 1;
        }
        recoverySeconds.push_back(clock.elapsed() / 1000.0);
        // The baseline is taken after one full recovery, so that what the first one allocates once
        // does not count as growth.
        if (round == 1) {
            rssAfterFirst = residentKiB();
            fdsAfterFirst = openDescriptors();
        }
    }
    // Read before the stall test, so the figures cover the kill rounds alone.
    const long rssAfterLast = residentKiB();
    const int fdsAfterLast = openDescriptors();

    // Stall: the core stops answering with its pipe open; the next heartbeat probe notices.
    const int stalled = referenceCorePids(home).value(0);
    QElapsedTimer stallClock;
    stallClock.start();
    ::kill(stalled, SIGSTOP);
    const bool noticed = spinUntil([&] { return lib.state.peek() == u"destroyed"_s; }, 30s);
    // Read before SIGCONT, so the time to resume is left out. On a timeout it is about 30 s, and
    // the printed line says so.
    const double stallSeconds = stallClock.elapsed() / 1000.0;
    ::kill(stalled, SIGCONT);
    spinUntil([&] { return lib.state.peek() == u"running"_s; }, 60s);

    std::printf("kill -> running again: median %.2f s, min %.2f s, max %.2f s over %d kills\n", median(recoverySeconds),
        *std::min_element(recoverySeconds.begin(), recoverySeconds.end()),
        *std::max_element(recoverySeconds.begin(), recoverySeconds.end()), rounds);
    std::printf("stalled core noticed after %.2f s%s\n", stallSeconds, noticed ? "" : " (not noticed within 30 s)");
    // Growth is relative to the first recovery: 50000 KiB rising to 51000 KiB prints as +2.0 %.
    std::printf("resident memory: %ld KiB after kill 1, %ld KiB after kill %d (%+.1f %%)\n", rssAfterFirst,
        rssAfterLast, rounds, 100.0 * double(rssAfterLast - rssAfterFirst) / double(rssAfterFirst));
    std::printf("open descriptors: %d after kill 1, %d after kill %d\n", fdsAfterFirst, fdsAfterLast, rounds);

    // The controller is shut down first, then the service it used, and the log writer last, so
    // that both can still log while stopping.
    run(lib.dispose());
    run(lib.serviceManager()->stop());
    if (auto writer = LogFileWriter::global())
        run(writer->close());
    return 0;
}
