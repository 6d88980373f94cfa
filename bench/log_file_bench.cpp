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

// Writes `lines` lines and waits until they are all in the file; reports lines per second and
// checks that every line arrived in order.
void BM_SustainedLines(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    std::int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorvane.log"_s);
        run(LogFileWriter::init(path));
        auto writer = LogFileWriter::global();
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i)
            writer->log(QString::number(i), u"n"_s);
        run(writer->close());
        state.PauseTiming();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        int expected = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            const qsizetype at = line.lastIndexOf(' ');
            if (line.mid(at + 1).trimmed().toInt() != expected)
                state.SkipWithError("a line was lost or reordered");
            ++expected;
        }
        if (expected != lines)
            state.SkipWithError("line count differs");
        total += lines;
        state.ResumeTiming();
    }
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SustainedLines)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
