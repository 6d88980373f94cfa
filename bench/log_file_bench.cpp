// Log file figures: the cost of log() on the calling thread, and sustained lines per second that
// reach the file (all of them, in order).
#include "bench_support.h"
#include "utils/log_file.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

using namespace quorvane;
using bench::run;
using namespace Qt::StringLiterals;

namespace {

void BM_LogCall(benchmark::State &state)
{
    QTemporaryDir dir;
    run(LogFileWriter::init(dir.filePath(u"quorvane.log"_s)));
    auto writer = LogFileWriter::global();
    const QString message = u"IPC heartbeat ok: state=running connections=12"_s;
    const QString tag = u"ipc"_s;
    for (auto _ : state)
        writer->log(message, tag);
    run(writer->close());
}
BENCHMARK(BM_LogCall)->Repetitions(9)->ReportAggregatesOnly(true);

// Writes `lines` lines and waits until they are in the file; reports the lines that reached it per
// second, and how many the writer had to drop (its queue is bounded). With the default limits
// the file is moved aside every 5 MiB on the way and the two files left must hold the last lines
// in order; with a bound that keeps everything, every line is accounted for.
void BM_SustainedLines(benchmark::State &state)
{
    const int lines = 1'000'000;
    const bool keepAll = state.range(0) != 0;
    LogSink::Limits limits;
    if (keepAll)
        limits.fileBytes = std::int64_t(1) << 30;
    std::int64_t reached = 0;
    std::int64_t dropped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorvane.log"_s);
        run(LogFileWriter::init(path, limits));
        auto writer = LogFileWriter::global();
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i)
            writer->log(QString::number(i), u"n"_s);
        run(writer->close());
        state.PauseTiming();
        // Numbered lines in order; a note "N lines dropped" stands for the N missing at its place.
        std::int64_t expected = keepAll ? 0 : -1;
        std::int64_t kept = 0;
        for (const QString &name : {LogSink::rotatedPath(path), path}) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QByteArray line = file.readLine();
                const qsizetype note = line.indexOf(" lines dropped");
                if (note >= 0) {
                    const std::int64_t count = line.left(note).mid(line.left(note).lastIndexOf(' ') + 1).toLongLong();
                    dropped += count;
                    if (expected >= 0)
                        expected += count;
                    continue;
                }
                const int number = line.mid(line.lastIndexOf(' ') + 1).trimmed().toInt();
                if (expected < 0)
                    expected = number;
                if (number != expected || !line.contains("[INFO] [n] ")) {
                    state.SkipWithError("a line was lost or reordered");
                    break;
                }
                ++expected;
                ++kept;
            }
        }
        if (expected != lines)
            state.SkipWithError("the last line is missing");
        reached += keepAll ? kept : lines;
        state.ResumeTiming();
    }
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(reached), benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_SustainedLines)
    ->ArgName("keep_all")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
