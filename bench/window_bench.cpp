// The window's figures, measured on the real program under Xvfb with the reference core already
// running (software scene graph, the program's default renderer):
//   - process start to the first frame of the window, median of 10, and beside it process start
//     to appReady in the same runs;
//   - private (Private_Dirty) and resident memory after 10 s idle on the home route, shown and then
//     hidden through the header's close button;
//   - CPU of the idle program with the window hidden, over 60 s.
// Needs Xvfb, trayer and xdotool. QUORVANE_WINDOW_BENCH_IDLE_SECONDS shortens the CPU window.
#include "support/process_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quorvane::test;

namespace {

const QString binDir = QStringLiteral(QUORVANE_BIN_DIR);

// Gathers stderr until `text` turns up; false on timeout or when the process has ended without
// printing it. What it reads is consumed, so a later reader of the same stream won't see it.
bool waitForLine(QProcess &process, const QByteArray &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray seen;
    while (clock.elapsed() < timeoutMs) {
        process.waitForReadyRead(20);
        // Output is accumulated because a read can end in the middle of the awaited line.
        seen += process.readAllStandardError();
        if (seen.contains(text))
            return true;
        // Checked after the search, so text read just before the process ended still counts as
        // found.
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// Waits for both start-up lines; the milliseconds since `clock` started at which each was seen.
bool waitForStartLines(QProcess &process, const QElapsedTimer &clock, double *firstFrameMs, double *appReadyMs)
{
    QByteArray seen;
    *firstFrameMs = -1;
    *appReadyMs = -1;
    // The limit runs on the caller's clock, so the 15 s include the time spent launching the
    // process.
    while (clock.elapsed() < 15000) {
        process.waitForReadyRead(1);
        seen += process.readAllStandardError();
        // Taken once per pass, after the read: both lines arriving in one chunk get the same time,
        // and the 1 ms wait above keeps the polling delay small.
        const double now = double(clock.nsecsElapsed()) / 1e6;
        // `seen` keeps the text for good, so the negative start value is what makes the first
        // sighting stick; without this test each later pass would overwrite it.
        if (*firstFrameMs < 0 && seen.contains("quorvane: first frame"))
            *firstFrameMs = now;
        if (*appReadyMs < 0 && seen.contains("quorvane: app ready"))
            *appReadyMs = now;
        if (*firstFrameMs >= 0 && *appReadyMs >= 0)
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// Asks politely first, then kills after 3 s, so a call can block for about 6 s at worst.
void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // Spreads concurrent runs over displays :90 to :98; pid 12345 leaves remainder 6 and gives
    // :96.
    const QString display = u":%1"_s.arg(90 + getpid() % 9);
    QProcess xvfb;
    xvfb.start(u"Xvfb"_s, {display, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    if (!xvfb.waitForStarted()) {
        std::fprintf(stderr, "Xvfb is needed\n");
        return 1;
    }
    QThread::msleep(800);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Private directories under the temporary root keep the user's own settings and data out of
    // the figures. The core and the program get the same set, so both resolve the same runtime
    // directory.
    for (const char *name :
        {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString dir = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        // Owner-only access is what the XDG rules demand of the runtime directory.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    env.insert(u"DISPLAY"_s, display);
    env.insert(u"QUORVANE_REPORT_FIRST_FRAME"_s, u"1"_s);
    env.insert(u"LANG"_s, u"en_US.UTF-8"_s);
    // An inherited platform choice such as offscreen would keep the window off the Xvfb display.
    env.remove(u"QT_QPA_PLATFORM"_s);
    // A system tray, so the header's close button hides the window instead of minimising it.
    QProcess tray;
    tray.setProcessEnvironment(env);
    tray.start(u"trayer"_s,
        {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s, u"--width"_s, u"200"_s,
            u"--height"_s, u"32"_s});
    if (!tray.waitForStarted()) {
        std::fprintf(stderr, "trayer is needed\n");
        return 1;
    }

    QProcess core;
    core.setProcessEnvironment(env);
    core.start(binDir + u"/quorvane-core"_s, {u"ipc"_s, u"--home"_s, root.filePath(u"XDG_DATA_HOME/quorvane"_s)});
    core.waitForStarted();
    QThread::msleep(500);

    std::vector<double> firstFrames;
    std::vector<double> appReady;
    for (int run = 0; run < 10; ++run) {
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        // Started before the launch, so process creation is part of both figures.
        clock.start();
        program.start(binDir + u"/quorvane"_s, {});
        double firstFrameMs = 0;
        double appReadyMs = 0;
        if (!waitForStartLines(program, clock, &firstFrameMs, &appReadyMs)) {
            std::fprintf(stderr, "no first frame or no appReady: %s\n", program.readAllStandardError().constData());
            return 1;
        }
        firstFrames.push_back(firstFrameMs);
        appReady.push_back(appReadyMs);
        // Each run must end before the next begins, so that every start is a fresh process; the
        // core stays up throughout.
        stop(program);
    }
    // Takes the values by copy, so sorting leaves the caller's run order alone. Indices 4 and 5
    // are the middle pair of exactly ten values; changing the run count means changing them and
    // the label.
    const auto quote = [](const char *what, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        std::printf("%s, median of 10: %.0f ms (min %.0f, max %.0f)\n", what, (values[4] + values[5]) / 2,
            values.front(), values.back());
    };
    quote("first frame (software scene graph)", firstFrames);
    quote("appReady in the same runs", appReady);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binDir + u"/quorvane"_s, {});
    waitForLine(program, "quorvane: first frame", 15000);
    // This one process serves the shown, hidden and CPU figures, so it must stay alive until the
    // last reading.
    const qint64 pid = program.processId();
    QThread::sleep(10);
    std::printf("shown, 10 s idle on the home route: private %ld KiB, resident %ld KiB\n",
        smapsRollupKiB(pid, "Private_Dirty:"), smapsRollupKiB(pid, "Rss:"));

    // The header's close button: 8 px from the window's right edge, a 40 px button, 56 px bar.
    QProcess geometry;
    geometry.setProcessEnvironment(env);
    // With --shell the geometry comes as KEY=value lines, which the loop below picks apart.
    geometry.start(u"xdotool"_s,
        {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Quorvane$"_s, u"getwindowgeometry"_s, u"--shell"_s});
    geometry.waitForFinished();
    int x = 0, y = 0, width = 0;
    for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
        if (line.startsWith("X="))
            x = line.mid(2).toInt();
        else if (line.startsWith("Y="))
            y = line.mid(2).toInt();
        else if (line.startsWith("WIDTH="))
            width = line.mid(6).toInt();
    }
    QProcess click;
    click.setProcessEnvironment(env);
    // 28 from the right is the 8 px margin plus half the 40 px button, and 28 down is half the
    // bar. A window at X=100 with WIDTH=1000 is clicked at 1072.
    click.start(
        u"xdotool"_s, {u"mousemove"_s, QString::number(x + width - 28), QString::number(y + 28), u"click"_s, u"1"_s});
    click.waitForFinished();
    QProcess visible;
    visible.setProcessEnvironment(env);
    visible.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Quorvane$"_s});
    visible.waitForFinished();
    // Any id printed means a matching window is still on screen, and the figures below would not
    // describe a hidden one.
    if (!visible.readAllStandardOutput().trimmed().isEmpty()) {
        std::fprintf(stderr, "the window did not hide\n");
        return 1;
    }
    QThread::sleep(10);
    std::printf("hidden, 10 s idle: private %ld KiB, resident %ld KiB\n", smapsRollupKiB(pid, "Private_Dirty:"),
        smapsRollupKiB(pid, "Rss:"));

    // An unset, non-numeric, zero or negative value falls back to 60, which also keeps the
    // division below from having a zero divisor.
    const int idleSeconds = qEnvironmentVariableIntValue("QUORVANE_WINDOW_BENCH_IDLE_SECONDS") > 0
        ? qEnvironmentVariableIntValue("QUORVANE_WINDOW_BENCH_IDLE_SECONDS")
        : 60;
    // The difference of two readings leaves out the CPU time spent on start-up; 0.3 s used over 60
    // s prints as 0.50 %.
    const double before = cpuSeconds(pid);
    QThread::sleep(idleSeconds);
    const double used = cpuSeconds(pid) - before;
    std::printf("hidden, idle CPU over %d s: %.2f %% of one core\n", idleSeconds, 100.0 * used / idleSeconds);

    // Clients go before the display server they draw on, so Xvfb is stopped last.
    stop(program);
    stop(core);
    stop(tray);
    stop(xvfb);
    return 0;
}
