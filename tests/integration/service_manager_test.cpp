// The service manager on the real Linux core host, starting and stopping a stand-in core.
#include "core/service_manager.h"
#include "platform/core_host.h"
#include "platform/linux/socket_peer.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Starts the core in `programDirectory` as a plain direct process with a home path holding a space
// and non-ASCII text, then stops it.
void startAndStop(const std::string &programDirectory, bool recordsArguments)
{
    test::TempHome home; // the pipe lives in this home's private runtime directory
    const QString coreHome = home.path() + u"/core home 数据"_s;
    ASSERT_TRUE(QDir().mkpath(coreHome));

    WindowsServiceManager manager(coreHome, platform::createCoreHost(programDirectory));
    EXPECT_FALSE(manager.portable()); // no "portable" file beside the core
    EXPECT_EQ(manager.serviceBinaryPath(), QString::fromStdString(programDirectory) + u"/quorvane-core"_s);
    EXPECT_EQ(manager.ipcPath(), home.path() + u"/runtime/quorvane.sock"_s);
    EXPECT_FALSE(test::await(manager.isRunning()));

    ASSERT_TRUE(test::await(manager.start()));
    EXPECT_TRUE(test::spinUntil([&] { return test::await(manager.isRunning()); }, std::chrono::seconds(10)));
    if (recordsArguments) { // the home path arrives as one argument, intact
        EXPECT_EQ(readText(coreHome + u"/stand-in-args.txt"_s),
            u"ipc\n--home\n"_s + coreHome + u"\n--pipe\n"_s + manager.ipcPath() + u"\n"_s);
    }
    EXPECT_FALSE(test::await(manager.isReady()));

    EXPECT_TRUE(test::await(manager.stop()));
    EXPECT_FALSE(manager.hasDirectProcess());
    EXPECT_FALSE(test::await(manager.isRunning()));
}

TEST(ServiceManagerIntegrationTest, StartsAndStopsStandInCore)
{
    startAndStop(QUORVANE_STAND_IN_DIR, true);
}

#ifdef QUORVANE_REFERENCE_CORE_DIR
TEST(ServiceManagerIntegrationTest, StartsAndStopsReferenceCore)
{
    startAndStop(QUORVANE_REFERENCE_CORE_DIR, false);
}
#endif

// The real Linux host, except the two forced stops: the stand-in for pkexec runs the core as this
// user, so the user's own stop is made to miss it as it misses a core running as root, and the
// elevated one ends the core the stand-in started, by its process id.
class ContainedHost : public platform::CoreHost {
public:
    ContainedHost(std::unique_ptr<platform::CoreHost> host, QString pidFile)
        : _host(std::move(host))
        , _pidFile(std::move(pidFile))
    { }
    std::string programDirectory() override { return _host->programDirectory(); }
    std::string coreExecutable() override { return _host->coreExecutable(); }
    std::optional<std::vector<std::string>> listProgramDirectory() override { return _host->listProgramDirectory(); }
    std::string portableMarker() override { return _host->portableMarker(); }
    std::unique_ptr<platform::ServiceHandle> openService(std::uint32_t) override { return nullptr; }
    std::unique_ptr<platform::ProcessHandle> runas(const platform::Command &command) override
    {
        return _host->runas(command);
    }
    std::unique_ptr<platform::ProcessHandle> startDetached(const platform::Command &command) override
    {
        return _host->startDetached(command);
    }
    std::unique_ptr<platform::ChildProcess> startChild(const platform::Command &command) override
    {
        return _host->startChild(command);
    }
    std::vector<std::string> corePipeArguments(const std::string &pipePath) override
    {
        return _host->corePipeArguments(pipePath);
    }
    std::unique_ptr<platform::ChildProcess> forceStopCore(const std::string &) override
    {
        return _host->startChild({"true", {}});
    }
    std::optional<platform::Command> elevatedForceStopCommand(const std::string &) override
    {
        return platform::Command {"/bin/sh", {"-c", "kill -TERM \"$(cat '" + _pidFile.toStdString() + "')\""}};
    }

private:
    std::unique_ptr<platform::CoreHost> _host;
    QString _pidFile;
};

bool processGone(int pid)
{
    const QString stat = readText(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    return stat.isEmpty() || stat.section(u')', -1).trimmed().startsWith(u'Z');
}

TEST(ServiceManagerIntegrationTest, ElevatedCoreServesThePipeTheAppUsesAndIsStopped)
{
    test::TempHome home; // the app's pipe lives in this home's private runtime directory
    const QString coreHome = home.path() + u"/core home"_s;
    const QString program = home.path() + u"/program"_s;
    const QString bin = home.path() + u"/bin"_s;
    const QString rootHome = home.path() + u"/root"_s;
    const QString pidFile = home.path() + u"/elevated.pid"_s;
    for (const QString &dir : {coreHome, program, bin, rootHome})
        ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::link(QStringLiteral(QUORVANE_STAND_IN_DIR "/quorvane-core"), program + u"/quorvane-core"_s));
    QFile(program + u"/portable"_s).open(QIODevice::WriteOnly);
    // Like pkexec: the program runs with a scrubbed environment, root's home and the caller's uid
    // in PKEXEC_UID (its process id is noted for the elevated stop).
    QFile pkexec(bin + u"/pkexec"_s);
    ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly));
    const QByteArray script = "#!/bin/sh\ncase \"$2\" in ipc) echo $$ > '" + pidFile.toUtf8()
        + "' ;; esac\nexec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME='" + rootHome.toUtf8()
        + "' USER=root LOGNAME=root SHELL=/bin/sh PKEXEC_UID=\"$(id -u)\" \"$@\"\n";
    pkexec.write(script);
    pkexec.close();
    pkexec.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);

    ServiceManagerTimings timings;
    timings.ipcGonePause = std::chrono::milliseconds(50);
    WindowsServiceManager manager(
        coreHome, std::make_shared<ContainedHost>(platform::createCoreHost(program.toStdString()), pidFile), timings);
    EXPECT_TRUE(manager.portable());
    EXPECT_TRUE(test::await(manager.start()));
    EXPECT_TRUE(manager.elevatedDirect());
    EXPECT_TRUE(test::spinUntil([&] { return test::await(manager.isRunning()); }, std::chrono::seconds(10)));
    EXPECT_EQ(readText(coreHome + u"/stand-in-args.txt"_s),
        u"ipc\n--home\n"_s + coreHome + u"\n--pipe\n"_s + manager.ipcPath() + u"\n"_s);
    const int pid = readText(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(test::await(manager.stop()));
    EXPECT_FALSE(manager.elevatedDirect());
    EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, std::chrono::seconds(5)));
    EXPECT_FALSE(test::await(manager.isRunning()));
    qputenv("PATH", path);
    if (!processGone(pid))
        ::kill(pid, SIGKILL); // leaves nothing running when the stop failed
}

// A core that ignores the polite stop (here: stopped with SIGSTOP, so SIGTERM stays pending) is
// ended by force; another core of the same name serving another socket is left running.
TEST(ServiceManagerIntegrationTest, ForcedStopEndsOnlyTheCoreOfThisPipe)
{
    test::TempHome home;
    const QString core = QStringLiteral(QUORVANE_STAND_IN_DIR "/quorvane-core");
    QProcess bystander;
    bystander.start(core, {u"ipc"_s, u"--home"_s, home.path(), u"--pipe"_s, home.path() + u"/other.sock"_s});
    ASSERT_TRUE(bystander.waitForStarted());

    ServiceManagerTimings timings;
    timings.ipcGoneRounds = 4;
    timings.ipcGonePause = std::chrono::milliseconds(50);
    WindowsServiceManager manager(home.path(), platform::createCoreHost(QUORVANE_STAND_IN_DIR), timings);
    ASSERT_TRUE(test::await(manager.start()));
    ASSERT_TRUE(test::spinUntil([&] { return test::await(manager.isRunning()); }, std::chrono::seconds(10)));
    const auto server = platform::linux_impl::socketServer(manager.ipcPath().toStdString());
    ASSERT_TRUE(server.has_value());
    ASSERT_NE(server->pid, bystander.processId());
    ::kill(server->pid, SIGSTOP);

    EXPECT_TRUE(test::await(manager.stop()));
    EXPECT_TRUE(test::spinUntil([&] { return processGone(server->pid); }, std::chrono::seconds(5)));
    EXPECT_FALSE(test::await(manager.isRunning()));
    EXPECT_EQ(bystander.state(), QProcess::Running);
    EXPECT_FALSE(bystander.waitForFinished(200));

    if (!processGone(server->pid))
        ::kill(server->pid, SIGKILL);
    bystander.kill();
    bystander.waitForFinished(5000);
}

TEST(ServiceManagerIntegrationTest, MissingCoreFailsToStart)
{
    test::TempHome home;
    WindowsServiceManager manager(home.path(), platform::createCoreHost(home.path().toStdString()));
    EXPECT_FALSE(test::await(manager.start()));
    EXPECT_FALSE(manager.hasDirectProcess());
}

} // namespace
