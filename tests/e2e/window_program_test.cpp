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

#include <csignal>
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

namespace {

// The program, offscreen, in a temporary home beside a reference core the test started.
class ProgramBesideCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(core.start());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QUORVANE_BIN_DIR) + u"/quorvane"_s, {});
        ASSERT_TRUE(program.waitForStarted());
    }

    TempHome home;
    const QString appHome = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(u"quorvane"_s);
    CoreProcess core {appHome};
    QProcess program;
};

} // namespace

// A termination request while the program is still starting (window, app library, core) is not
// fatal: the program leaves through its exit sequence once it can, with exit code 0.
TEST_F(ProgramBesideCore, TerminationDuringStartUpExitsCleanly)
{
    // The instance lock is taken first thing in main, long before the window and the app library.
    const QString lock = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/quorvane-instance.lock"_s;
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(lock) && clock.elapsed() < 30000)
        QThread::msleep(2);
    ASSERT_TRUE(QFile::exists(lock));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Exit does not wait for a core that answers nothing: it is stopped by force (it serves the
// program's socket and is this user's) and the program ends well within the core's call bound.
TEST_F(ProgramBesideCore, ExitEndsSoonWhenTheCoreHangs)
{
    // Connected: the log file is opened once the core answered.
    const QString logFile = QDir(appHome).filePath(u"quorvane.log"_s);
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(logFile) && clock.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(logFile));

    ::kill(static_cast<pid_t>(core.process().processId()), SIGSTOP);
    program.terminate();
    // The core's own call bound is tens of seconds; the exit's is two.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(core.process().waitForFinished(5000));
}
