#pragma once
// The log file "quorvane.log": one line per message,
//   MM-DD HH:MM:SS.mmm [LEVEL] message
// in local time. log() formats the line and hands it to a writer thread that appends in call
// order, so callers never wait for the disk; flush(), close() and exportBundle() do. Lines are in
// the file within a fraction of a second; the file is kept bounded by moving it to
// "quorvane.log.1" when full (see LogSink).

#include "utils/log_level.h"
#include "utils/log_sink.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>

namespace quorvane {

class LogFileWriter {
public:
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter &) = delete;
    LogFileWriter &operator=(const LogFileWriter &) = delete;

    // Creates the global writer for `path`; a file already over the size bound is moved aside
    // first.
    static QCoro::Task<> init(QString path, LogSink::Limits limits = {});
    // The global writer, or null while there is none.
    static std::shared_ptr<LogFileWriter> global();
    // Returns the whole log as text (after a flush): the previous file, then the current one; ""
    // without a writer or a file. A file that is not valid UTF-8 fails with FormatException.
    static QCoro::Task<QString> exportBundle();

    const QString &path() const { return _path; }
    LogLevel minLevel() const { return _minLevel; }
    void setMinLevel(LogLevel level) { _minLevel = level; }

    // Appends "[tag] message" at `level`, unless the level is below minLevel.
    void log(const QString &message, const QString &tag, LogLevel level = LogLevel::info);
    // Appends a record that carries its own time and no tag (the core's log records), unless the
    // level is below minLevel.
    void writeRecord(LogLevel level, const QDateTime &time, const QString &message);
    // Completes when everything written so far has reached the file.
    QCoro::Task<> flush();
    // Flushes, closes the file and removes the global writer.
    QCoro::Task<> close();

    // Formats one line (with its line feed) as UTF-8.
    static QByteArray formatLine(LogLevel level, const QString &message, const QDateTime &time);

private:
    explicit LogFileWriter(QString path);
    void appendLine(LogLevel level, std::int64_t msecsSinceEpoch, std::string_view tagPrefix, const QString &message);

    QString _path;
    std::unique_ptr<LogSink> _sink;
    LogLevel _minLevel = LogLevel::info;
};

// Logs through the global writer; does nothing while there is none.
void writeLog(const QString &message, const QString &tag, LogLevel level = LogLevel::info);

} // namespace quorvane
