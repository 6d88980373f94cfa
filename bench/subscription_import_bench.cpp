// Import of a 30,000-node Clash YAML subscription served from a loopback HTTP server: download,
// conversion and validation by the core (the reference core, build*/bin/quorvane-core, or with
// --fake-core the test fake core in its own process), saving and adding the profile. Reports, as median and maximum
// over the imports, the whole import's time and the longest stall of the event loop meanwhile (the longest gap
// between ticks of a 1 ms timer, and the CPU time the loop's thread spent in it).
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
#include <cstdint>
#include <cstdio>
#include <ctime>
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

// The longest gap between ticks of a 1 ms timer while it runs, and the most CPU time the loop's
// thread spent between two ticks: on a loaded machine a gap also holds time the thread waited to
// be scheduled, the CPU time only the work that held the loop.
class StallMeter {
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            _longestNs = std::max<std::int64_t>(_longestNs, _clock.nsecsElapsed());
            _clock.restart();
            const std::int64_t cpu = threadCpuNs();
            _longestCpuNs = std::max(_longestCpuNs, cpu - _cpuAtTick);
            _cpuAtTick = cpu;
        });
        _clock.start();
        _cpuAtTick = threadCpuNs();
        _timer.start();
    }
    double longestMs() const { return double(_longestNs) / 1e6; }
    double longestCpuMs() const { return double(_longestCpuNs) / 1e6; }

private:
    static std::int64_t threadCpuNs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer _timer;
    QElapsedTimer _clock;
    std::int64_t _longestNs = 0;
    std::int64_t _cpuAtTick = 0;
    std::int64_t _longestCpuNs = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_ImportSubscription(benchmark::State &state)
{
    std::vector<double> stalls;
    std::vector<double> cpuStalls;
    std::vector<double> imports;
    int round = 0;
    for (auto _ : state) {
        appConfig().profiles.set({});
        appConfig().selectedFile.set(std::nullopt);
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        run(importSubscription(server->url(u"/sub?round="_s + QString::number(round++)).toString()));
        imports.push_back(double(clock.nsecsElapsed()) / 1e6);
        stalls.push_back(meter.longestMs());
        cpuStalls.push_back(meter.longestCpuMs());
        if (appConfig().profiles.peek().size() != 1)
            std::abort();
    }
    state.counters["stall_median_ms"] = median(stalls);
    state.counters["stall_max_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["stall_cpu_median_ms"] = median(cpuStalls);
    state.counters["stall_cpu_max_ms"] = *std::max_element(cpuStalls.begin(), cpuStalls.end());
    state.counters["import_median_ms"] = median(imports);
    state.counters["import_max_ms"] = *std::max_element(imports.begin(), imports.end());
    state.counters["yaml_MiB"] = double(subscription.size()) / (1024.0 * 1024.0);
    std::printf("each import, ms / its longest stall, ms / CPU time of its longest busy stretch, ms:");
    for (std::size_t i = 0; i < imports.size(); ++i)
        std::printf(" %.0f/%.0f/%.1f", imports[i], stalls[i], cpuStalls[i]);
    std::printf("\n");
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
