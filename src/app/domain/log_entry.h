#pragma once
// One line of the log file: the app's own messages and the core's log records.

#include "domain/enums.h"
#include "utils/json.h"

#include <QDateTime>
#include <QString>

namespace quorvane {

struct LogEntry {
    LogLevel level = LogLevel::info;
    QString message;
    QDateTime time;

    // One core log record ("level" 0-6 as the core numbers them, "message" possibly with
    // terminal colour codes). Received now; the record's own time is not used. A field of the
    // wrong type fails with FormatException.
    static LogEntry fromJson(const Json &record);
};

// The core's numeric level: 0-2 error, 3 warning, 4 info, anything else debug.
LogLevel logLevelFromCore(std::int64_t level);

// Removes every terminal colour sequence ESC "[" digits-and-semicolons "m".
QString stripAnsiColours(const QString &text);

} // namespace quorvane
