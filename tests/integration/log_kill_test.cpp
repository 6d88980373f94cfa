// A line is in the log file soon after it is logged, without a flush: a process killed while it
// runs leaves what it logged behind.
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(LogKill, LoggedLineOutlivesSigkill)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "kills the child with SIGKILL";
#endif
    test::TempHome home;
    const QString path = home.filePath(u"quorvane.log"_s);
    const QString helper = QCoreApplication::applicationDirPath() + u"/log_then_wait"_s;
    ASSERT_TRUE(QFile::exists(helper)) << helper.toStdString();
    const auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(helper, {path, u"still here"_s});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(30000));
    ASSERT_EQ(child.readLine().trimmed(), "logged");

    // The child is alive and idle: nothing flushes the line but the writer itself. The deadline
    // is only a safety net for a loaded machine; the line is expected within a second.
    const bool arrived
        = test::spinUntil([&] { return fileText().endsWith("[INFO] [test] still here\n"); }, std::chrono::seconds(30));
    EXPECT_TRUE(arrived) << "log file holds: " << fileText().toStdString();
    ASSERT_EQ(child.state(), QProcess::Running);

    child.kill(); // SIGKILL: no exit handler runs
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QByteArray text = fileText();
    EXPECT_EQ(text.count('\n'), 1) << text.toStdString();
    EXPECT_TRUE(text.endsWith("[INFO] [test] still here\n")) << text.toStdString();
}
