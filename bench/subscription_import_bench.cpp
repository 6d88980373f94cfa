// Import of a 30,000-node Clash YAML subscription served from a loopback HTTP server: download,
// conversion and validation by the core (the reference core, build*/bin/quorvane-core, or with
// --fake-core the test fake core in its own process), saving and adding the profile. Reports the time per import and
// the longest stall of the event loop meanwhile (the longest gap between ticks of a 1 ms timer).
#include "core/lib_core.h"
#include "platform/pipe_path.h"
#include "services/app_config.h"
#include "services/subscription.h"
#include "support/http_test_server.h"
#include "utils/constants.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

using namespace quorvane;
using bench::run;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int nodeCount = 30000;
test::HttpTestServer *server = nullptr;
QByteArray subscription;

QByteArray clashSubscription()
{
    QByteArray yaml = "mixed-port: 7890\nproxies:\n";
    for (int i = 0; i < nodeCount; ++i) {
        yaml += "  - {name: \"节点 " + QByteArray::number(i) + " | HK IEPL\", type: ss, server: node"
            + QByteArray::number(i) + ".example.com, port: " + QByteArray::number(10000 + i % 50000)
            + ", cipher: aes-128-gcm, password: \"p4ssw0rd-" + QByteArray::number(i) + "\", udp: true}\n";
    }
    yaml
        += "proxy-groups:\n  - {name: PROXY, type: select, proxies: [\"节点 0 | HK IEPL\"]}\nrules:\n  - MATCH,PROXY\n";
    return yaml;
}

// The longest gap between ticks of a 1 ms timer while it runs.
class StallMeter {
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(
            &_timer, &QTimer::timeout, &_timer, [this] { _longest = std::max(_longest, _clock.restart()); });
        _clock.start();
        _timer.start();
    }
    qint64 longestMs() const { return _longest; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _longest = 0;
};

void BM_ImportSubscription(benchmark::State &state)
{
    qint64 longestStall = 0;
    int round = 0;
    for (auto _ : state) {
        appConfig().profiles.set({});
        appConfig().selectedFile.set(std::nullopt);
        StallMeter meter;
        run(importSubscription(server->url(u"/sub?round="_s + QString::number(round++)).toString()));
        longestStall = std::max(longestStall, meter.longestMs());
        if (appConfig().profiles.peek().size() != 1)
            std::abort();
    }
    state.counters["max_loop_stall_ms"] = double(longestStall);
    state.counters["yaml_MiB"] = double(subscription.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ImportSubscription)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir runtime;
    QTemporaryDir home;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);
    Constants::setHomeDir(home.path());
    Defaults::init();

    const bool fakeCore = QCoreApplication::arguments().contains(u"--fake-core"_s);
    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedChannels);
    const QDir binDir(QCoreApplication::applicationDirPath());
    if (fakeCore)
        core.start(binDir.filePath(u"quorvane_bench_fake_core"_s), {});
    else
        core.start(binDir.filePath(u"../bin/quorvane-core"_s), {u"ipc"_s, u"--home"_s, home.path()});
    if (!core.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start the core\n");
        return 1;
    }
    std::printf("core: %s\n", fakeCore ? "fake" : "reference");
    while (!QFile::exists(QString::fromStdString(platform::corePipePath())))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    run(LibCore::instance().init());

    subscription = clashSubscription();
    test::HttpTestServer http;
    http.route("/sub", test::HttpTestServer::Response::ok(subscription));
    server = &http;

    std::vector<char *> benchmarkArgs;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--fake-core")
            benchmarkArgs.push_back(argv[i]);
    }
    int benchmarkArgc = static_cast<int>(benchmarkArgs.size());
    benchmark::Initialize(&benchmarkArgc, benchmarkArgs.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    core.kill();
    core.waitForFinished(5000);
    return 0;
}
