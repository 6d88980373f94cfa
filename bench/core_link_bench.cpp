// Core link figures against the fake core in its own process (quorvane_bench_fake_core):
// sequential and pipelined calls per second on one connection, a 1 MiB "core.queryProxies"
// answer received and parsed, and a stream of "event.trafficUpdate" notifications delivered
// (with the process's resident memory before and after), and a flood of "event.log" records
// written to the log file as the core controller writes them.
#include "core/ipc_worker.h"
#include "domain/log_entry.h"
#include "platform/pipe_path.h"
#include "support/process_probe.h"
#include "utils/log_file.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace quorvane;
using bench::run;
using bench::spinUntil;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using quorvane::test::residentKiB;

namespace {

IpcWorker *worker = nullptr;
JsonRpcClient *client = nullptr; // the worker's client, for raw calls
int events = 0;
int logRecords = 0;

QCoro::Task<> sequentialStates(int count)
{
    for (int i = 0; i < count; ++i)
        benchmark::DoNotOptimize(co_await worker->queryState());
}

void BM_SequentialQueryState(benchmark::State &state)
{
    const int batch = 1000;
    for (auto _ : state)
        run(sequentialStates(batch));
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SequentialQueryState)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

QCoro::Task<> countDone(QCoro::Task<QString> task, int *done)
{
    co_await std::move(task);
    ++*done;
}

void BM_PipelinedQueryState(benchmark::State &state)
{
    const int outstanding = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int done = 0;
        for (int i = 0; i < outstanding; ++i)
            countDone(worker->queryState(), &done);
        spinUntil([&] { return done == outstanding; });
    }
    state.SetItemsProcessed(state.iterations() * outstanding);
}
BENCHMARK(BM_PipelinedQueryState)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

QCoro::Task<> queryProxies(std::size_t *members)
{
    const ProxiesSnapshot snapshot = co_await worker->queryProxies();
    *members = 0;
    for (const ProxyGroup &group : snapshot.groups)
        *members += static_cast<std::size_t>(group.items.size());
    if (snapshot.groups.size() != 50 || *members != 10000 || snapshot.delays.isEmpty())
        std::abort();
}

// One call: request out, the 1 MiB line in, framed, parsed into groups and delays.
void BM_QueryProxies1MiB(benchmark::State &state)
{
    std::size_t members = 0;
    for (auto _ : state)
        run(queryProxies(&members));
    state.counters["members"] = static_cast<double>(members);
}
BENCHMARK(BM_QueryProxies1MiB)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Asks the fake core for `count` notifications of `method` with `params` on the worker's
// connection.
QCoro::Task<> flood(const char *method, Json params, int count)
{
    Json request = {{"method", method}, {"count", count}, {"connection", 1}, {"params", std::move(params)}};
    co_await client->call(u"bench.flood"_s, std::move(request));
}

// Floods in bursts of 10,000 until `delivered` has counted each; items per second and the
// resident memory after the first burst and after the last.
void measureBursts(benchmark::State &state, const char *method, const Json &params, const int &delivered)
{
    const int burst = 10000;
    long rssAfterFirst = -1;
    for (auto _ : state) {
        const int target = delivered + burst;
        run(flood(method, params, burst));
        spinUntil([&] { return delivered >= target; });
        if (rssAfterFirst < 0)
            rssAfterFirst = residentKiB();
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["rss_first_KiB"] = static_cast<double>(rssAfterFirst);
    state.counters["rss_last_KiB"] = static_cast<double>(residentKiB());
}

// Traffic notifications, each delivered to the worker's callback.
void BM_TrafficNotifications(benchmark::State &state)
{
    const Json traffic
        = {{"up", 123456}, {"down", 7654321}, {"memory", 52428800}, {"connections", 42}, {"started_at", 1765000000000}};
    measureBursts(state, "event.trafficUpdate", traffic, events);
}
BENCHMARK(BM_TrafficNotifications)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

// A chatty core: log records, each parsed and written to the log file, which is moved aside at
// its bound. Resident memory must stay flat from the first burst to the last.
void BM_CoreLogNotifications(benchmark::State &state)
{
    QTemporaryDir dir;
    run(LogFileWriter::init(dir.filePath(u"quorvane.log"_s)));
    const Json record = {{"level", 4},
        {"message",
            "\x1b[36mINFO\x1b[0m [3141592653 12ms] inbound/mixed[mixed-in]: inbound connection from "
            "127.0.0.1:54321 to www.example.com:443"}};
    measureBursts(state, "event.log", record, logRecords);
    run(LogFileWriter::global()->close());
    state.counters["file_KiB"] = static_cast<double>(QFile(dir.filePath(u"quorvane.log"_s)).size() / 1024);
}
BENCHMARK(BM_CoreLogNotifications)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);

    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedChannels);
    core.start(QDir(QCoreApplication::applicationDirPath()).filePath(u"quorvane_bench_fake_core"_s), {});
    if (!core.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start the fake core\n");
        return 1;
    }
    IpcWorker ipc(QString::fromStdString(platform::corePipePath()));
    worker = &ipc;
    ipc.onCallback = [](int kind, QString payload) {
        if (kind == 5 && !payload.isEmpty())
            ++events;
        if (kind == int(CoreEventKind::log)) {
            // As the core controller does with every "event.log".
            if (const auto writer = LogFileWriter::global()) {
                const LogEntry entry = LogEntry::fromJson(parseJson(payload.toUtf8()));
                writer->writeRecord(entry.level, entry.time, entry.message);
            }
            ++logRecords;
        }
    };
    run(ipc.connect());
    // A second client on the same pipe for the raw flood request (the worker has no such method).
    JsonRpcClient raw(QString::fromStdString(platform::corePipePath()));
    client = &raw;
    run(raw.connect());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    run(raw.call(u"bench.quit"_s));
    core.waitForFinished(5000);
    return 0;
}
