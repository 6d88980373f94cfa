/*
 * Drives WindowsServiceManager through start, stop, setup and uninstall against a fake host that
 * records each system call as a string. Tests set the fake's flags first, run one operation to its
 * end with await, then compare the recorded calls, the result and the captured log lines. The
 * manager tries the installed service first and falls back to a core process of its own, elevated
 * in a portable copy. Host and log are shared by all managers of one test, so flags and lines
 * carry over from step to step unless reset.
 */
#include "core/service_manager.h"
#include "support/event_loop.h"
#include "support/fake_core_host.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The space and the non-ASCII characters show whether the home path survives the trip to the
// core's command line.
const QString kHome = u"/home/user dir/数据"_s;

// The host is shared with the managers, so a test can change its flags while a manager is alive,
// and two managers in one test see the same pipe and service state.
class ServiceManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<WindowsServiceManager> make()
    {
        auto manager = std::make_unique<WindowsServiceManager>(kHome, host, test::fastTimings(), host->probe());
        // Clearing the record here lets each test list only the calls made after construction.
        host->calls.clear();
        return manager;
    }

    // A portable copy: nothing beside the program marks it as installed.
    std::unique_ptr<WindowsServiceManager> makePortable()
    {
        host->entries = std::vector<std::string> {"quorvane.exe", "quorvane-core.exe"};
        return make();
    }

    std::unique_ptr<WindowsServiceManager> makeInstalled()
    {
        // The directory listing is in place before the manager is built; unins000.exe beside the
        // program is what makes this copy count as installed.
        host->entries = std::vector<std::string> {"quorvane.exe", "unins000.exe"};
        return make();
    }

    // Lines accumulate over the whole test, so a later check must list the earlier lines as well
    // or look at the last one only.
    QStringList serviceLines()
    {
        QStringList out;
        for (const QString &line : log.lines())
            if (line.contains(u"[service]"_s))
                out << line;
        return out;
    }

    std::shared_ptr<test::FakeCoreHost> host = std::make_shared<test::FakeCoreHost>();
    test::LogCapture log;
};

TEST_F(ServiceManagerTest, DetectsPortableCopyFromProgramDirectory)
{
    using Entries = std::optional<std::vector<std::string>>;
    // With an empty marker, a name that starts with "unins" and ends in ".exe", both in lower
    // case, means installed. An empty or unreadable listing counts as portable. With a marker set,
    // only that file decides, so unins000.exe no longer matters.
    const struct {
        Entries entries;
        std::string marker;
        bool portable;
    } cases[] = {
        {std::vector<std::string> {"quorvane.exe", "unins000.exe"}, "", false},
        {std::vector<std::string> {"unins.exe"}, "", false},
        {std::vector<std::string> {"Unins000.exe"}, "", true},
        {std::vector<std::string> {"unins000.EXE"}, "", true},
        {std::vector<std::string> {"unins000.dat", "my-unins000.exe"}, "", true},
        {std::vector<std::string> {}, "", true},
        {std::nullopt, "", true},
        // The Linux rule: a "portable" file marks a portable copy.
        {std::vector<std::string> {"quorvane", "portable"}, "portable", true},
        {std::vector<std::string> {"quorvane", "unins000.exe"}, "portable", false},
        {std::nullopt, "portable", true},
    };
    for (const auto &c : cases) {
        host->entries = c.entries;
        host->marker = c.marker;
        const auto manager = make();
        EXPECT_EQ(manager->portable(), c.portable)
            << (c.entries ? c.entries->size() : 0) << " entries, marker '" << c.marker << "'";
    }
}

TEST_F(ServiceManagerTest, StartUsesInstalledServiceInAnyCopy)
{
    host->serviceInstalled = true;
    // Where the service exists, the kind of copy makes no difference: neither start launches a
    // process, and the service alone makes the manager ready.
    for (const bool portable : {false, true}) {
        auto manager = portable ? makePortable() : makeInstalled();
        EXPECT_TRUE(test::await(manager->start()));
        EXPECT_THAT(host->calls, ElementsAre("openService 20", "startService", "closeService"));
        EXPECT_TRUE(test::await(manager->isReady()));
    }
}

TEST_F(ServiceManagerTest, StartServiceErrors)
{
    host->serviceInstalled = true;
    auto manager = makeInstalled();
    // A service that is already running is the wanted outcome, so this error code gives true and
    // logs nothing.
    host->startError = platform::kErrorServiceAlreadyRunning;
    EXPECT_TRUE(test::await(manager->start()));
    EXPECT_THAT(serviceLines(), IsEmpty());

    // Other errors give false and one log line. There is no fallback to a direct process here,
    // because the service does exist.
    host->startError = 5;
    EXPECT_FALSE(test::await(manager->start()));
    EXPECT_THAT(serviceLines(), ElementsAre(u"[ERROR] [service] StartService failed: error=5"_s));
    EXPECT_THAT(host->calls, Not(Contains(::testing::StartsWith("detached"))));
}

TEST_F(ServiceManagerTest, InstalledCopyWithoutServiceStartsPlainDirectProcess)
{
    auto manager = makeInstalled();
    EXPECT_TRUE(test::await(manager->start()));
    // The home path stays one argument, unquoted, with its spaces and non-ASCII text.
    EXPECT_THAT(host->calls,
        ElementsAre("openService 20", "detached /opt/quorvane/quorvane-core.exe ipc|--home|" + kHome.toStdString()));
    // The manager holds a process, but one without elevation, and that is not enough for isReady.
    EXPECT_TRUE(manager->hasDirectProcess());
    EXPECT_FALSE(manager->elevatedDirect());
    EXPECT_FALSE(test::await(manager->isReady()));

    // The launch exception does not leave start: it becomes false and a log line carrying its
    // message.
    host->detachedError = platform::SystemError("cannot start quorvane-core.exe: No such file", 2);
    EXPECT_FALSE(test::await(manager->start()));
    EXPECT_THAT(serviceLines(),
        ElementsAre(u"[ERROR] [service] _startDirectProcess failed: cannot start quorvane-core.exe: No such file"_s));
}

TEST_F(ServiceManagerTest, PortableCopyWithoutServiceStartsElevatedDirectProcess)
{
    auto manager = makePortable();
    EXPECT_FALSE(test::await(manager->isReady()));
    // Drops whatever the readiness check recorded, so that the list below holds the calls of start
    // alone.
    host->calls.clear();
    EXPECT_TRUE(test::await(manager->start()));
    // The handle of the elevated process is closed right after the launch; from then on the
    // manager relies on its elevatedDirect flag, not on a handle.
    EXPECT_THAT(host->calls,
        ElementsAre("openService 20", "runas /opt/quorvane/quorvane-core.exe ipc|--home|" + kHome.toStdString(),
            "close elevated-core"));
    EXPECT_TRUE(manager->elevatedDirect());
    EXPECT_TRUE(test::await(manager->isReady()));

    // A refused elevation prompt is a choice of the user: start gives false, sets no flag and logs
    // nothing, unlike setup, which logs the same refusal as an error.
    auto declined = makePortable();
    host->runasSucceeds = false;
    EXPECT_FALSE(test::await(declined->start()));
    EXPECT_FALSE(declined->elevatedDirect());
    EXPECT_THAT(serviceLines(), IsEmpty());
}

TEST_F(ServiceManagerTest, IsRunningAndWaitForIpcGone)
{
    auto manager = makeInstalled();
    host->pipeUp = true;
    EXPECT_TRUE(test::await(manager->isRunning()));
    // The counter is reset so that it covers waitForIpcGone alone. While the pipe stays up the
    // wait gives up after 20 probes; once the pipe is down, the first probe settles it.
    host->probes = 0;
    EXPECT_FALSE(test::await(manager->waitForIpcGone()));
    EXPECT_EQ(host->probes, 20);

    host->pipeUp = false;
    host->probes = 0;
    EXPECT_TRUE(test::await(manager->waitForIpcGone()));
    EXPECT_EQ(host->probes, 1);
}

TEST_F(ServiceManagerTest, ProbeFailureCountsAsNotRunning)
{
    // The lambda has no co_await or co_return, so it is no coroutine and throws at the call
    // itself, before a task exists. isRunning must therefore guard the call as well as the await.
    const auto failing
        = [](QString, std::chrono::milliseconds) -> QCoro::Task<bool> { throw std::runtime_error("socket failure"); };
    WindowsServiceManager manager(kHome, host, test::fastTimings(), failing);
    EXPECT_FALSE(test::await(manager.isRunning()));
}

TEST_F(ServiceManagerTest, StopServiceEscalation)
{
    host->serviceInstalled = true;
    auto manager = makeInstalled();

    // The service stops when asked, so the pipe goes away and no forced stop follows.
    host->pipeUp = true;
    EXPECT_TRUE(test::await(manager->stop()));
    EXPECT_THAT(host->calls, ElementsAre("openService 36", "controlStop", "closeService"));
    EXPECT_THAT(serviceLines(), IsEmpty());

    // The service does not stop, and the core even survives the forced stop: still true.
    host->calls.clear();
    host->pipeUp = true;
    host->coreIgnoresStop = true;
    host->coreSurvivesForceStop = true;
    EXPECT_TRUE(test::await(manager->stop()));
    EXPECT_THAT(host->calls, ElementsAre("openService 36", "controlStop", "closeService", "forceStop"));
    // Each stage leaves its line: the timeout, the result of the forced stop, and a warning that
    // the pipe still answers. On the service path that last one is a warning, while the direct
    // path below logs an error and gives false.
    EXPECT_THAT(serviceLines(),
        ElementsAre(u"[WARNING] [service] Service stop timeout, force killing quorvane-core.exe"_s,
            u"[INFO] [service] forced stop: exit=0"_s, u"[WARNING] [service] IPC still reachable after force kill"_s));
}

TEST_F(ServiceManagerTest, StopDirectProcessEscalation)
{
    // Plain direct process that ends when terminated.
    auto manager = makeInstalled();
    // The start gives the manager a process handle, which is what lets stop terminate that one
    // process before it turns to the forced stop.
    test::await(manager->start());
    host->pipeUp = true;
    host->calls.clear();
    EXPECT_TRUE(test::await(manager->stop()));
    EXPECT_THAT(host->calls, ElementsAre("openService 36", "terminate core", "close core"));
    EXPECT_FALSE(manager->hasDirectProcess());

    // A core left over from elsewhere goes with the forced stop.
    host->calls.clear();
    // The handle is gone after the first stop, so this second one has nothing to terminate and
    // goes straight to the forced stop.
    host->pipeUp = true;
    host->coreIgnoresStop = true;
    EXPECT_TRUE(test::await(manager->stop()));
    EXPECT_THAT(host->calls, ElementsAre("openService 36", "forceStop"));
    EXPECT_THAT(serviceLines(),
        ElementsAre(u"[WARNING] [service] Direct process still alive, force killing quorvane-core.exe"_s,
            u"[INFO] [service] forced stop: exit=0"_s));
}

TEST_F(ServiceManagerTest, StopElevatedDirectProcessNeedsElevatedKill)
{
    auto manager = makePortable();
    test::await(manager->start());
    host->calls.clear();
    host->pipeUp = true;
    // The ordinary forced stop fails here, as it would against a process with higher rights.
    // Because elevatedDirect is set, stop then runs taskkill through a second elevation, and
    // success clears the flag.
    host->coreSurvivesForceStop = true;
    EXPECT_TRUE(test::await(manager->stop()));
    EXPECT_THAT(host->calls,
        ElementsAre("openService 36", "forceStop", "runas C:\\Windows\\System32\\taskkill.exe /F|/IM|quorvane-core.exe",
            "close elevated-kill"));
    EXPECT_FALSE(manager->elevatedDirect());

    // Nothing stops it: false, and it still counts as running elevated.
    test::await(manager->start());
    // The flag stays set after a failed stop, so a later stop still knows that the elevated kill
    // is needed.
    host->pipeUp = true;
    host->coreSurvivesElevatedStop = true;
    EXPECT_FALSE(test::await(manager->stop()));
    EXPECT_TRUE(manager->elevatedDirect());
    EXPECT_EQ(serviceLines().last(), u"[ERROR] [service] IPC still reachable after force kill"_s);

    // Without an elevated start there is no elevated kill.
    auto plain = makeInstalled();
    // The pipe is still up from the failed stop above. This manager started nothing elevated, so
    // it gives false without asking the user for rights.
    host->calls.clear();
    EXPECT_FALSE(test::await(plain->stop()));
    EXPECT_THAT(host->calls, ElementsAre("openService 36", "forceStop"));
}

TEST_F(ServiceManagerTest, FailedLaunchOfForcedStopPassesToCaller)
{
    auto manager = makeInstalled();
    host->pipeUp = true;
    host->coreIgnoresStop = true;
    // Here the kill command cannot even be launched, which differs from one that runs and fails.
    // stop lets this exception through, so callers must be ready for it.
    host->forceStopError = platform::SystemError("cannot start taskkill", 2);
    EXPECT_THROW(test::await(manager->stop()), platform::SystemError);
}

TEST_F(ServiceManagerTest, SetupInstallsServiceAndWaitsForInstaller)
{
    auto manager = makeInstalled();
    // Three waits time out and the fourth sees the installer end, hence four wait entries. Setup
    // stops the old core first, and opens the service afterwards to confirm that it is really
    // there.
    host->installerTimeouts = 3;
    EXPECT_TRUE(test::await(manager->setup()));
    EXPECT_THAT(host->calls,
        ElementsAre("openService 36", "runas /opt/quorvane/quorvane-core.exe service|install", "wait installer",
            "wait installer", "wait installer", "wait installer", "close installer", "openService 4", "closeService"));
}

TEST_F(ServiceManagerTest, SetupFailures)
{
    auto manager = makeInstalled();
    host->runasSucceeds = false;
    EXPECT_FALSE(test::await(manager->setup()));

    host->runasSucceeds = true;
    // With -1 the installer never ends. Setup gives up on it but still closes the handle.
    host->installerTimeouts = -1;
    EXPECT_FALSE(test::await(manager->setup()));
    EXPECT_EQ(host->calls.back(), "close installer");

    // The installer ends but leaves no service behind.
    host->serviceInstalled = false;
    // The exit of the installer proves nothing by itself: the lookup afterwards finds no service,
    // so setup gives false. This case logs nothing, which is why only two lines are expected
    // below.
    host->installerTimeouts = 0;
    host->installerInstallsService = false;
    EXPECT_FALSE(test::await(manager->setup()));

    EXPECT_THAT(serviceLines(),
        ElementsAre(u"[ERROR] [service] ShellExecuteEx runas failed"_s,
            u"[ERROR] [service] Service installer did not exit within 60s, giving up"_s));
}

TEST_F(ServiceManagerTest, SetupOnPortableCopyOnlyStops)
{
    auto manager = makePortable();
    // A portable copy installs no service: setup makes sure that no core is running and reports
    // success without an elevation prompt.
    EXPECT_TRUE(test::await(manager->setup()));
    EXPECT_THAT(host->calls, ElementsAre("openService 36"));
}

// A core the user started with administrator rights by hand (as a failed setup tells them to)
// serves TUN mode as the service would; one of theirs without the rights does not.
TEST_F(ServiceManagerTest, IsReadyWithACoreElevatedByHand)
{
    auto manager = makeInstalled();
    host->pipeUp = true;
    // Readiness needs both a pipe that answers and a core with elevated rights. The three steps
    // show the pipe alone, then both, then the rights without the pipe.
    EXPECT_FALSE(test::await(manager->isReady()));
    host->coreElevatedByHand = true;
    EXPECT_TRUE(test::await(manager->isReady()));
    host->pipeUp = false;
    EXPECT_FALSE(test::await(manager->isReady()));
}

TEST_F(ServiceManagerTest, Uninstall)
{
    auto portable = makePortable();
    // A portable copy has no service of its own, so uninstall does not even look for one.
    test::await(portable->uninstall());
    EXPECT_THAT(host->calls, IsEmpty());

    host->serviceInstalled = true;
    auto manager = makeInstalled();
    // A child that runs and fails only costs a warning, with its error text trimmed, and uninstall
    // still returns normally. The calls show the order: stop the service, check that it exists,
    // then run the core to remove it.
    host->childResult = {1, "", "  Access is denied.\r\n"};
    test::await(manager->uninstall());
    EXPECT_THAT(host->calls,
        ElementsAre("openService 36", "controlStop", "closeService", "openService 4", "closeService",
            "child /opt/quorvane/quorvane-core.exe service|uninstall"));
    EXPECT_THAT(serviceLines(),
        ElementsAre(u"[WARNING] [service] Windows service uninstall failed: exit=1 Access is denied."_s));

    host->childResult = {0, "removed", ""};
    // A child that cannot be launched at all is passed on to the caller as an exception.
    host->childError = platform::SystemError("cannot start quorvane-core.exe", 2);
    EXPECT_THROW(test::await(manager->uninstall()), platform::SystemError);

    // Without a service there is nothing to run.
    host->serviceInstalled = false;
    host->calls.clear();
    test::await(manager->uninstall());
    EXPECT_THAT(host->calls, ElementsAre("openService 36", "openService 4"));
}

TEST(ServiceManagerLoggingTest, ProcSummary)
{
    const std::string long301(301, 'x');
    const std::string cjk300(300, 'a');
    // Error output wins over standard output when it holds more than white space, and the chosen
    // text is trimmed. Exactly 300 characters stay whole, while 301 are cut and get dots. The last
    // case has 299 letters and two Chinese characters, 305 bytes in UTF-8, and keeps the first of
    // the two intact.
    const struct {
        platform::ProcessResult result;
        QString summary;
    } cases[] = {
        {{5, "", ""}, u"exit=5"_s},
        {{5, " \r\n", "\t"}, u"exit=5"_s},
        {{0, "  done \n", ""}, u"exit=0 done"_s},
        {{2, "output", " failed\n"}, u"exit=2 failed"_s},
        {{-1, "", long301}, u"exit=-1 "_s + QString(300, u'x') + u"..."_s},
        {{1, std::string(300, 'y'), ""}, u"exit=1 "_s + QString(300, u'y')},
        // Cut after 300 characters, never inside one.
        {{1, "", std::string(299, 'a') + "数据"}, u"exit=1 "_s + QString(299, u'a') + u"数..."_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServiceManagerLogging::procSummary(c.result), c.summary);
}

TEST(ServiceManagerFactoryTest, CreateUsesFactoryWhenSet)
{
    auto host = std::make_shared<test::FakeCoreHost>();
    QString seenHome;
    // The lambda holds references to locals of this test, so the factory must be cleared before
    // they go out of scope.
    ServiceManager::setFactory([&](const QString &home) {
        seenHome = home;
        return std::make_unique<WindowsServiceManager>(home, host, test::fastTimings(), host->probe());
    });
    auto manager = ServiceManager::create(u"/h"_s);
    // An empty factory brings back the built-in choice, which the second create relies on.
    ServiceManager::setFactory({});
    EXPECT_EQ(seenHome, u"/h"_s);
    EXPECT_EQ(manager->serviceBinaryPath(), u"/opt/quorvane/quorvane-core.exe"_s);

    auto real = ServiceManager::create(u"/h"_s);
    EXPECT_TRUE(real->serviceBinaryPath().endsWith(u"/quorvane-core"_s)) << real->serviceBinaryPath().toStdString();
}

} // namespace
