#pragma once
// Captures what the app logs: starts the global log writer on a file for the lifetime of the
// object and reads its lines back.

#include "support/event_loop.h"
#include "utils/log_file.h"

#include <QFile>
#include <QStringList>

namespace quorvane::test {

class LogCapture {
public:
    explicit LogCapture(const QString &path)
        : _path(path)
    {
        await(LogFileWriter::init(path));
        LogFileWriter::global()->setMinLevel(LogLevel::debug);
    }
    ~LogCapture()
    {
        if (auto writer = LogFileWriter::global())
            await(writer->close());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every line so far without its time stamp, e.g. "[WARNING] [settings] message".
    QStringList lines() const
    {
        if (auto writer = LogFileWriter::global())
            await(writer->flush());
        QFile file(_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            out << line.mid(19);
        return out;
    }

private:
    QString _path;
};

} // namespace quorvane::test
