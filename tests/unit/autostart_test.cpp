/*
 * These tests check the desktop entry that starts the program at login, mostly by calling
 * setAutoStart and reading the file back. The fixture replaces the program path through a seam and
 * keeps the entry under a temporary home. The calls are asynchronous, so each is awaited before
 * the file is looked at. The last two tests work without the fixture and check which command names
 * the program, first for the running test and then for an installed layout.
 */
#include "platform/system_error.h"
#include "services/autostart.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

class AutoStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads programPath at each call, so a test can change the path after SetUp and
        // enable again.
        autostart::setSeam({{}, [this] { return programPath; }});
    }
    // The seam outlives the fixture and its lambda holds this, so it must be cleared before the
    // object goes.
    void TearDown() override { autostart::setSeam({}); }

    QString entryPath() const { return home.path() + u"/config/autostart/quorvane.desktop"_s; }

    QString entry() const
    {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // Every Exec line is collected, not just the first, so a duplicate or an injected second line
    // shows up in the comparison.
    QStringList execLines() const
    {
        QStringList out;
        for (const QString &line : entry().split(u'\n'))
            if (line.startsWith(u"Exec="_s))
                out << line;
        return out;
    }

    test::TempHome home;
    QString programPath = u"/opt/Quorvane Apps/quorvane"_s;
};

TEST_F(AutoStartTest, EnableWritesOneEntryFollowingTheProgram)
{
    EXPECT_EQ(autostart::_buildCommand(), u"\"/opt/Quorvane Apps/quorvane\" --autostart"_s);
    test::await(autostart::setAutoStart(true));
    // Enabling twice must still leave a single Exec line.
    test::await(autostart::setAutoStart(true));
    EXPECT_EQ(execLines(), QStringList {u"Exec=\"/opt/Quorvane Apps/quorvane\" --autostart"_s});
    EXPECT_TRUE(entry().startsWith(u"[Desktop Entry]\nType=Application\n"_s)) << entry().toStdString();

    // Enabling again after the program has moved rewrites the entry with the new path, here one
    // with a non-ASCII directory.
    programPath = u"/home/user/新/quorvane"_s;
    test::await(autostart::setAutoStart(true));
    EXPECT_EQ(execLines(), QStringList {u"Exec=\"/home/user/新/quorvane\" --autostart"_s});
    // Replaced through a temporary file: nothing else is left in the directory.
    EXPECT_EQ(QDir(home.path() + u"/config/autostart"_s).entryList(QDir::Files | QDir::Hidden),
        QStringList {u"quorvane.desktop"_s});
}

TEST_F(AutoStartTest, DisableRemovesEntryAndToleratesMissingOne)
{
    test::await(autostart::setAutoStart(true));
    test::await(autostart::setAutoStart(false));
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_NO_THROW(test::await(autostart::setAutoStart(false)));
}

TEST_F(AutoStartTest, PathCannotBreakOutOfTheQuotedExecArgument)
{
    // Two layers of escaping apply: the quoted argument puts a backslash before a quote, backtick,
    // dollar or backslash, and the entry's string value then doubles each backslash. One backslash
    // in the path becomes two and then four in the file. A percent sign is doubled because it
    // introduces a field code.
    const struct {
        QString path;
        QString exec;
    } cases[] = {
        {u"/opt/a\"b/q"_s, u"Exec=\"/opt/a\\\\\"b/q\" --autostart"_s},
        {u"/opt/$HOME/`x`/q"_s, u"Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`/q\" --autostart"_s},
        {u"/opt/back\\slash/q"_s, u"Exec=\"/opt/back\\\\\\\\slash/q\" --autostart"_s},
        {u"/opt/100%/q"_s, u"Exec=\"/opt/100%%/q\" --autostart"_s},
    };
    for (const auto &c : cases) {
        programPath = c.path;
        test::await(autostart::setAutoStart(true));
        EXPECT_EQ(execLines(), QStringList {c.exec}) << c.path.toStdString();
    }
    // A newline would end the Exec line and start a second one, so the path is refused, not
    // escaped.
    programPath = u"/opt/line\nExec=/bin/evil"_s;
    EXPECT_THROW(test::await(autostart::setAutoStart(true)), platform::SystemError);
}

TEST_F(AutoStartTest, StoreErrorsPassToCaller)
{
    // The configuration directory is a file: the entry can be neither written nor removed.
    const QString blocker = home.path() + u"/blocker"_s;
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
    EXPECT_THROW(test::await(autostart::setAutoStart(true)), platform::SystemError);
    // Disabling tolerates a missing entry, but a path that runs through a regular file is a
    // different error and must be reported.
    EXPECT_THROW(test::await(autostart::setAutoStart(false)), platform::SystemError);
}

TEST(AutoStartDefaultsTest, CommandNamesTheRunningProgram)
{
    // With an empty seam the real program path is used, so the expected ending is the name of this
    // test binary and changes if the binary is renamed.
    autostart::setSeam({});
    const QString command = autostart::_buildCommand();
    EXPECT_TRUE(command.startsWith(u"\"/"_s)) << command.toStdString();
    EXPECT_TRUE(command.endsWith(u"/unit_autostart_test\" --autostart"_s)) << command.toStdString();
}

} // namespace

TEST(AutoStartInstalledTest, AnInstalledProgramIsNamedByItsCommandOnThePath)
{
    QTemporaryDir prefix;
    QDir(prefix.path()).mkpath(u"lib/quorvane"_s);
    QDir(prefix.path()).mkpath(u"bin"_s);
    const QString program = prefix.filePath(u"lib/quorvane/quorvane"_s);
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Not installed (no command beside the prefix): the program's own path.
    EXPECT_EQ(autostart::_commandForProgram(program), program);
    // The command is a link to the program: the command, which survives an upgrade.
    ASSERT_TRUE(QFile::link(u"../lib/quorvane/quorvane"_s, prefix.filePath(u"bin/quorvane"_s)));
    // The link target is relative to bin and resolves to the program, yet the path of the link
    // itself is returned.
    EXPECT_EQ(autostart::_commandForProgram(program), prefix.filePath(u"bin/quorvane"_s));
    // A command of that name that is another program does not count.
    QFile::remove(prefix.filePath(u"bin/quorvane"_s));
    QFile other(prefix.filePath(u"bin/quorvane"_s));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // The name alone is not enough: bin/quorvane is now a separate file that does not resolve to
    // the program, so the program's own path is returned.
    EXPECT_EQ(autostart::_commandForProgram(program), program);
}
