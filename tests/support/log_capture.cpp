/*
 * Points the global log writer at a capture file and reads that file back, flushing the writer
 * before each read so that entries logged just earlier are included.
 */
#include "support/log_capture.h"

#include "support/event_loop.h"
#include "utils/log_file.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace quorvane::test {

// _path may be built from _ownDirectory, so that member has to stay declared before it.
LogCapture::LogCapture(const QString &directory)
    : _path(QDir(directory.isEmpty() ? _ownDirectory.path() : directory).filePath(u"capture.log"_s))
{
    await(LogFileWriter::init(_path));
    LogFileWriter::global()->setMinLevel(LogLevel::debug);
}

LogCapture::~LogCapture()
{
    if (auto writer = LogFileWriter::global())
        await(writer->close());
}

QStringList LogCapture::lines() const
{
    if (auto writer = LogFileWriter::global())
        await(writer->flush());
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The cut is 19 characters on every line, so continuation lines of a multi-line entry lose
    // text too, and shorter ones stay in the list as empty strings.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        out << line.mid(19); // after "MM-DD HH:MM:SS.mmm "
    return out;
}

QStringList LogCapture::matching(const QString &text) const
{
    return lines().filter(text);
}

QString globalLogText()
{
    const std::shared_ptr<LogFileWriter> writer = LogFileWriter::global();
    if (!writer)
        return {};
    await(writer->flush());
    QFile file(writer->path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace quorvane::test
