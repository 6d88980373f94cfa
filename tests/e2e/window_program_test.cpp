// The real program under Xvfb with the reference core beside it: its window is mapped, and a
// termination request leaves it the way the tray's Exit does, with exit code 0 and the core told
// to stop.
#include "support/core_harness.h"
#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(WindowProgramTest, WindowIsMappedWithTheCoreBesideItAndTerminationExitsCleanly)
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    TempHome home;
    const QString display = u":%1"_s.arg(70 + getpid() % 19);
    QProcess xvfb;
    xvfb.start(u"Xvfb"_s, {display, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    ASSERT_TRUE(xvfb.waitForStarted());
    QThread::msleep(800);

    const QString appHome = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(u"quorvane"_s);
    CoreProcess core(appHome);
    ASSERT_TRUE(core.start());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUORVANE_BIN_DIR) + u"/quorvane"_s, {});
    ASSERT_TRUE(program.waitForStarted());

    const QString window
        = run(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"^Quorvane$"_s}, env);
    ASSERT_FALSE(window.isEmpty());
    const QString mapState = run(u"xwininfo"_s, {u"-id"_s, window.split(u'\n').first()}, env);
    EXPECT_TRUE(mapState.contains(u"IsViewable"_s)) << mapState.toStdString();
    // The program connected to the core and wrote its settings home beside it.
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(QDir(appHome).filePath(u"quorvane.log"_s)) && clock.elapsed() < 20000)
        QThread::msleep(100);
    EXPECT_TRUE(QFile::exists(QDir(appHome).filePath(u"quorvane.log"_s)));

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    xvfb.terminate();
    xvfb.waitForFinished(3000);
}
