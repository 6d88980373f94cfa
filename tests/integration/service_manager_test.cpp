// The service manager on the real Linux core host, starting and stopping a stand-in core.
#include "core/service_manager.h"
#include "platform/core_host.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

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
        EXPECT_EQ(readText(coreHome + u"/stand-in-args.txt"_s), u"ipc\n--home\n"_s + coreHome + u"\n"_s);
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

TEST(ServiceManagerIntegrationTest, MissingCoreFailsToStart)
{
    test::TempHome home;
    WindowsServiceManager manager(home.path(), platform::createCoreHost(home.path().toStdString()));
    EXPECT_FALSE(test::await(manager.start()));
    EXPECT_FALSE(manager.hasDirectProcess());
}

} // namespace
