#include "support/log_capture.h"

#include "support/event_loop.h"
#include "utils/log_file.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace quorvane::test {

LogCapture::LogCapture()
{
    await(LogFileWriter::init(_home.filePath(u"quorvane.log"_s)));
    LogFileWriter::global()->setMinLevel(LogLevel::debug);
}

LogCapture::~LogCapture()
{
    if (auto writer = LogFileWriter::global())
        await(writer->close());
}

QStringList LogCapture::lines()
{
    auto writer = LogFileWriter::global();
    if (!writer)
        return {};
    await(writer->flush());
    QFile file(writer->path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        out << line.mid(19); // after "MM-DD HH:MM:SS.mmm "
    return out;
}

} // namespace quorvane::test
