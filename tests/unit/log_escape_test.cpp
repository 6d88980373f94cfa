// A message cannot break out of its log line: control characters reach the file escaped, from
// the app's own messages and from the core's records alike.
#include "support/event_loop.h"
#include "support/temp_home.h"
#include "utils/log_escape.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(LogEscape, ControlCharactersBecomeVisibleEscapes)
{
    const std::pair<QString, QString> cases[] = {
        {u"plain 中文 text\twith a tab"_s, u"plain 中文 text\twith a tab"_s}, {u"a\nb\r\nc"_s, u"a\\nb\\r\\nc"_s},
        {u"\x1b[31mred"_s, u"\\x1b[31mred"_s}, {QString(u"nul\0end"_s), u"nul\\x00end"_s},
        {u"del\x7f c1\u0085 ls\u2028 ps\u2029"_s, u"del\\x7f c1\\x85 ls\\u2028 ps\\u2029"_s},
        {u"C:\\path\\n"_s, u"C:\\path\\n"_s}, // backslashes already there stay as they are
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(escapeLogText(text), expected) << text.toStdString();
}

TEST(LogEscape, AForgedLineStaysInsideItsOwnLine)
{
    test::TempHome home;
    const QString path = home.filePath(u"quorvane.log"_s);
    test::await(LogFileWriter::init(path));
    const auto writer = LogFileWriter::global();
    // The text after the line break imitates a complete record with its own time and level.
    // Written raw, this message and the next would make four lines instead of two.
    writeLog(u"imported profile: Work\n01-01 00:00:00.000 [ERROR] [ipc] forged\x1b[2J"_s, u"profiles"_s);
    writer->writeRecord(LogLevel::info, QDateTime::currentDateTime(), u"core line\nsecond"_s);
    // Closing waits for the queued lines, so the file is complete when it is read below.
    test::await(writer->close());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    // Only the end is compared, because each line starts with a time that differs from run to run.
    EXPECT_TRUE(lines[0].endsWith(
        u"[INFO] [profiles] imported profile: Work\\n01-01 00:00:00.000 [ERROR] [ipc] forged\\x1b[2J"_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u"[INFO] core line\\nsecond"_s)) << lines[1].toStdString();
}
