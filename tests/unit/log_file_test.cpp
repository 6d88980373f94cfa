/*
 * Checks the log writer against real files in a temporary home: line format, level filtering,
 * order, size limits, dropping under load, export and behaviour after close. The tests share one
 * process-wide writer, which LogFileWriter::init installs and global() hands out; the fixture
 * closes it after each test so that the next one starts without it. Logging only queues a line, so
 * a test awaits flush, close or an export before it judges what was written.
 */
#include "domain/log_entry.h"
#include "support/event_loop.h"
#include "support/temp_home.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#endif

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

class LogFileTest : public ::testing::Test {
protected:
    // A test that closed the writer itself leaves global() null, hence the check. TearDown runs
    // before the home member is destroyed, so the writer is finished while its directory still
    // exists.
    void TearDown() override
    {
        if (auto writer = LogFileWriter::global())
            test::await(writer->close());
    }

    QString logPath() const { return home.filePath(u"quorvane.log"_s); }

    std::shared_ptr<LogFileWriter> openWriter()
    {
        test::await(LogFileWriter::init(logPath()));
        return LogFileWriter::global();
    }

    // Flushes the current writer first, so that lines logged just before are in the text. After a
    // close there is no global writer and the file is read as it stands.
    QString fileText()
    {
        if (auto writer = LogFileWriter::global())
            test::await(writer->flush());
        QFile file(logPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // The message parts of the file's lines (after "MM-DD HH:MM:SS.mmm ").
    QStringList messages()
    {
        QStringList out;
        // The prefix is 5 characters of date, a space, 12 of time and a space, 19 in all, so the
        // rest starts at the bracket of the level.
        for (const QString &line : fileText().split(u'\n', Qt::SkipEmptyParts))
            out << line.mid(19);
        return out;
    }

    test::TempHome home;
};

TEST_F(LogFileTest, LineFormat)
{
    // The small values pin the zero padding: 9 h, 5 min, 1 s and 42 ms must come out as
    // 09:05:01.042.
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 1, 42));
    EXPECT_EQ(LogFileWriter::formatLine(LogLevel::info, u"[tag] message"_s, time),
        QByteArray("03-07 09:05:01.042 [INFO] [tag] message\n"));
    EXPECT_EQ(
        LogFileWriter::formatLine(LogLevel::warning, u"中文"_s, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999))),
        QByteArray("12-31 23:59:59.999 [WARNING] 中文\n"));

    auto writer = openWriter();
    writer->log(u"hello"_s, u"ipc"_s, LogLevel::error);
    const QString text = fileText();
    const QRegularExpression shape(u"^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[ERROR\\] \\[ipc\\] hello\n$"_s);
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST_F(LogFileTest, LevelFilteringForAppAndCoreRecords)
{
    auto writer = openWriter();
    // The core's records, written as the core controller writes them.
    const auto core = [&writer](std::initializer_list<const char *> records) {
        for (const char *json : records) {
            const LogEntry entry = LogEntry::fromJson(parseJson(std::string_view(json)));
            writer->writeRecord(entry.level, entry.time, entry.message);
        }
    };

    // The writer starts with info as its minimum, so both debug lines go, while a core record
    // without a level counts as info and stays.
    writer->log(u"dropped"_s, u"t"_s, LogLevel::debug);
    core({R"({"level":5,"message":"core debug dropped"})", R"({"message":"no level"})"});
    writer->setMinLevel(LogLevel::debug);
    writer->log(u"kept"_s, u"t"_s, LogLevel::debug);
    core({R"({"level":6,"message":"trace"})"});
    writer->setMinLevel(LogLevel::error);
    writer->log(u"warning dropped"_s, u"t"_s, LogLevel::warning);
    // Level 3 is a warning and falls below the error minimum; the fractional 1.9 is accepted and
    // counts as an error.
    core({R"({"level":3,"message":"warn dropped"})", R"({"level":1.9,"message":"fatal"})"});

    EXPECT_EQ(messages(),
        (QStringList {u"[INFO] no level"_s, u"[DEBUG] [t] kept"_s, u"[DEBUG] trace"_s, u"[ERROR] fatal"_s}));
}

TEST_F(LogFileTest, CoreRecordsLoseColourCodesAndMapLevels)
{
    const Json record = parseJson(std::string_view("{\"level\":4,\"message\":\"\\u001b[32mstarted\\u001b[0m\"}"));
    EXPECT_EQ(LogEntry::fromJson(record).message, u"started"_s);
    // Only sequences that end in m are colour codes; the other escape sequence is left in the
    // text.
    EXPECT_EQ(stripAnsiColours(u"\x1b[1;31mred\x1b[m \x1b[x kept"_s), u"red \x1b[x kept"_s);

    // The core's finer scale folds into fewer levels, so 0 and 2 are both errors. A number below
    // the scale, -1, counts as debug and not as the most severe.
    const std::pair<int, LogLevel> levels[] = {{0, LogLevel::error}, {2, LogLevel::error}, {3, LogLevel::warning},
        {4, LogLevel::info}, {5, LogLevel::debug}, {-1, LogLevel::debug}};
    for (const auto &[number, level] : levels)
        EXPECT_EQ(logLevelFromCore(number), level) << number;

    // A member of the wrong type throws; it does not get the default that an absent level gets.
    EXPECT_THROW(LogEntry::fromJson(parseJson(std::string_view(R"({"level":"4"})"))), FormatException);
    EXPECT_THROW(LogEntry::fromJson(parseJson(std::string_view(R"({"message":7})"))), FormatException);
}

TEST_F(LogFileTest, OversizedFileIsMovedAsideAtInit)
{
    const QString previous = logPath() + u".1"_s;
    // A file of 5,000,000 bytes is still within the default limit and is appended to; one of
    // 6,000,000 is moved to the .1 name and a new file is started.
    for (const auto &[size, movedAside] : {std::pair {6'000'000, true}, std::pair {5'000'000, false}}) {
        // The first pass leaves a moved file behind, which would hide whether the second pass
        // moved anything.
        QFile::remove(previous);
        {
            // The inner block closes the file, so its buffered bytes are on disk before the writer
            // looks at the size.
            QFile file(logPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(size, 'x'));
        }
        auto writer = openWriter();
        writer->log(u"new"_s, u"t"_s);
        test::await(writer->flush());
        const qint64 expectedPrefix = movedAside ? 0 : size;
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.mid(expectedPrefix).endsWith("[INFO] [t] new\n")) << size;
        // 19 characters of time prefix and the 15 of "[INFO] [t] new" with its line feed make 34,
        // so exactly one line was added.
        EXPECT_EQ(bytes.size() - expectedPrefix, 34) << size;
        EXPECT_EQ(QFileInfo(previous).size(), movedAside ? size : 0) << size;
        test::await(writer->close());
    }
}

// Numbered lines "[INFO] [n] <i>" of `text`, checked to be consecutive; returns the first and the
// last number.
std::pair<int, int> consecutiveRun(const QString &text)
{
    // Each line is compared with the first number plus its index, so a gap, a repeat or a swap is
    // reported once, at the first line that breaks the run. Empty text gives -1 for both numbers.
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {-1, -1};
    const auto number = [](const QString &line) { return line.section(u' ', -1).toInt(); };
    const int first = number(lines.first());
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].endsWith(u"[INFO] [n] "_s + QString::number(first + i))) {
            ADD_FAILURE() << "line " << i << " breaks the run: " << lines[i].toStdString();
            break;
        }
    }
    return {first, number(lines.last())};
}

TEST_F(LogFileTest, FileStaysWithinItsBoundAndExportReadsBothFilesInOrder)
{
    const std::int64_t bound = 64 * 1024;
    test::await(LogFileWriter::init(logPath(), {.fileBytes = bound}));
    auto writer = LogFileWriter::global();
    const int lines = 20000; // about 750 KB: many times the bound
    for (int i = 0; i < lines; ++i) {
        writer->log(QString::number(i), u"n"_s);
        if (i % 5000 == 0)
            test::await(writer->flush()); // moves happen between batches of any size
    }
    test::await(writer->flush());

    const QString previous = logPath() + u".1"_s;
    EXPECT_LE(QFileInfo(logPath()).size(), bound);
    EXPECT_LE(QFileInfo(previous).size(), bound);
    // A file is moved only when it is nearly full, so a small previous file would mean that moves
    // come too early.
    EXPECT_GT(QFileInfo(previous).size(), bound / 2);

    // The export is the previous file and then the current one: one run of lines ending with the
    // last one logged.
    const QString text = test::await(LogFileWriter::exportBundle());
    const auto [first, last] = consecutiveRun(text);
    // A line takes 32 to 36 bytes, so two files of 64 KiB hold only the last few thousand of the
    // 20000 lines and the run cannot start at 0.
    EXPECT_GT(first, 0);
    EXPECT_EQ(last, lines - 1);
    // Characters can be compared with bytes here because the lines are plain ASCII.
    EXPECT_EQ(text.size(), QFileInfo(previous).size() + QFileInfo(logPath()).size());
}

#ifdef Q_OS_UNIX
// The log file is a pipe that nobody reads while the lines are logged: a disk that has stopped
// taking bytes. The writer's queue fills, the rest is dropped and counted, and the count is
// written where the lines are missing once the disk takes bytes again.
TEST_F(LogFileTest, FloodOnAStalledDiskIsDroppedAndCounted)
{
    const QByteArray fifo = QFile::encodeName(logPath());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // With O_NONBLOCK this open returns at once; a blocking one would wait for a writer that is
    // only started further down.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK); // lets the writer open it
    ASSERT_GE(reader, 0);
    // The capacity of a pipe depends on the system, so it is asked for and used in the limit at
    // the end.
    const int pipeBytes = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(pipeBytes, 0);
    const std::size_t queueBytes = 64 * 1024;
    test::await(LogFileWriter::init(logPath(), {.queueBytes = queueBytes}));
    auto writer = LogFileWriter::global();

    const int lines = 100000;
    for (int i = 0; i < lines; ++i)
        writer->log(QString::number(i), u"n"_s);

    // The disk comes back: everything queued is read until the writer closes the file.
    ::fcntl(reader, F_SETFL, 0);
    QByteArray received;
    // Reading needs its own thread, because close waits until the queue has gone into the pipe,
    // which cannot happen while nobody reads.
    std::thread drain([&] {
        char chunk[65536];
        // The descriptor is blocking again by now, so read waits for data and returns 0 only when
        // the writer has closed its end and the pipe is empty.
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) != 0;) {
            if (n > 0)
                received.append(chunk, n);
            else if (errno != EINTR)
                break;
        }
    });
    test::await(writer->close());
    // The buffer belongs to the drain thread until this join and may be read only after it.
    drain.join();
    ::close(reader);

    // Numbered lines with notes that stand exactly for the lines missing at their place.
    int next = 0;
    int written = 0;
    qint64 droppedTotal = 0;
    int notes = 0;
    static const QRegularExpression note(u"\\[WARNING\\] \\[log\\] (\\d+) lines dropped"_s);
    for (const QString &line : QString::fromUtf8(received).split(u'\n', Qt::SkipEmptyParts)) {
        if (const auto match = note.match(line); match.hasMatch()) {
            ++notes;
            droppedTotal += match.captured(1).toLongLong();
            next += match.captured(1).toInt();
            continue;
        }
        ASSERT_TRUE(line.endsWith(u"[INFO] [n] "_s + QString::number(next))) << line.toStdString();
        ++next;
        ++written;
    }
    // Lines dropped after the last one accepted need a note too, or the sum falls short of 100000.
    EXPECT_EQ(written + droppedTotal, lines);
    EXPECT_GE(notes, 1);
    // What was taken before the first drop fits in the pipe, one batch in flight and the queue:
    // the queue did not grow with the flood.
    const qsizetype beforeFirstNote = received.lastIndexOf('\n', received.indexOf(" lines dropped"));
    // With a 64 KiB pipe the limit is 192 KiB, far below the roughly 3.6 MB that all the lines
    // would take.
    EXPECT_LE(beforeFirstNote, pipeBytes + 2 * qsizetype(queueBytes));
}
#endif

TEST_F(LogFileTest, ManyLinesArriveInOrder)
{
    auto writer = openWriter();
    // These lines are logged without a pause and must all fit the default queue, since a single
    // dropped line would break the count below.
    for (int i = 0; i < 20000; ++i)
        writer->log(QString::number(i), u"n"_s);
    const QStringList lines = messages();
    ASSERT_EQ(lines.size(), 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(lines[i], u"[INFO] [n] "_s + QString::number(i));
}

TEST_F(LogFileTest, ExportBundle)
{
    EXPECT_EQ(test::await(LogFileWriter::exportBundle()), QString());
    auto writer = openWriter();
    writer->log(u"first"_s, u"export"_s);
    // No flush is awaited here: the export itself has to include lines that are still queued.
    EXPECT_TRUE(test::await(LogFileWriter::exportBundle()).endsWith(u"[INFO] [export] first\n"_s));

    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The bytes FF and FE never occur in UTF-8, so the export has to throw and not replace them.
    file.write("\xff\xfe broken\n");
    file.close();
    EXPECT_THROW(test::await(LogFileWriter::exportBundle()), FormatException);
}

TEST_F(LogFileTest, AfterCloseNothingIsWrittenAndNothingThrows)
{
    auto writer = openWriter();
    writeLog(u"before"_s, u"t"_s);
    test::await(writer->close());
    // Closing also removes the global writer, while the pointer held here keeps the object alive.
    // Both routes are then tried: writeLog without a global writer, and calls on the closed one.
    EXPECT_EQ(LogFileWriter::global(), nullptr);
    writeLog(u"after global"_s, u"t"_s);
    writer->log(u"after close"_s, u"t"_s);
    writer->writeRecord(LogLevel::error, QDateTime::currentDateTime(), u"core after close"_s);
    test::await(writer->flush());
    EXPECT_EQ(messages(), QStringList {u"[INFO] [t] before"_s});
    // The file still holds a line, yet the export is empty, because it goes through the global
    // writer.
    EXPECT_EQ(test::await(LogFileWriter::exportBundle()), QString());
}

TEST_F(LogFileTest, UnopenableFileGivesASilentWriter)
{
    // The directory does not exist, so the file cannot be created. Init still completes and
    // installs a writer that accepts lines and loses them.
    test::await(LogFileWriter::init(home.filePath(u"missing-dir/quorvane.log"_s)));
    auto writer = LogFileWriter::global();
    ASSERT_NE(writer, nullptr);
    writer->log(u"lost"_s, u"t"_s);
    test::await(writer->flush());
    EXPECT_FALSE(QFile::exists(home.filePath(u"missing-dir/quorvane.log"_s)));
}

} // namespace
