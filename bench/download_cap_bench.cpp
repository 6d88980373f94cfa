// Memory of a download that passes the body cap: a loopback server sends a body without end, with
// and without a declared length, and the program fetches it with the default cap. Each case runs
// in a process of its own (started by this program) so that its peak resident size is its own:
//   download_cap_bench            all cases, one line each
//   download_cap_bench CASE       one case: "length" or "nolength"
// Reports the peak resident size (VmHWM), the resident size before and after the download, the
// bytes the server got rid of, and the error.
#include "bench_support.h"
#include "support/flood_server.h"
#include "utils/errors.h"
#include "utils/http.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

qint64 statusKib(const QByteArray &field)
{
    QFile file(u"/proc/self/status"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QCoro::Task<> fetchInto(QUrl url, QString *error)
{
    try {
        HttpGet http(url, {});
        co_await http.open();
        co_await http.response();
        co_await http.readBody();
        *error = u"no error"_s;
    } catch (...) {
        *error = errorText(std::current_exception());
    }
}

int runCase(const QString &name)
{
    const qint64 before = statusKib("VmRSS");
    std::optional<qint64> declared;
    if (name == u"length"_s)
        declared = qint64(1536) * 1024 * 1024; // 1.5 GiB announced
    test::FloodServer server(declared);
    QElapsedTimer watch;
    watch.start();
    QString error;
    bench::run(fetchInto(server.url(), &error));
    const qint64 elapsed = watch.elapsed();
    bench::spinUntil([&] { return server.done(); }, std::chrono::seconds(30));
    std::printf("%-9s peak %6lld MiB  before %5lld MiB  after %5lld MiB  sent %6lld MiB  %5lld ms  %s\n",
        qPrintable(name), statusKib("VmHWM") / 1024, before / 1024, statusKib("VmRSS") / 1024,
        server.bytesSent() / (1024 * 1024), elapsed, qPrintable(error));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        return runCase(QString::fromLocal8Bit(argv[1]));
    for (const QString &name : {u"length"_s, u"nolength"_s}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {name});
        child.waitForFinished(-1);
    }
    return 0;
}
