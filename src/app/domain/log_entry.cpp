/*
 * Builds a log entry from a record of the core: colour codes are stripped, the numeric level is
 * mapped and the time of arrival is set.
 */
#include "domain/log_entry.h"

namespace quorvane {

LogLevel logLevelFromCore(std::int64_t level)
{
    switch (level) {
    case 0:
    case 1:
    case 2: return LogLevel::error;
    case 3: return LogLevel::warning;
    case 4: return LogLevel::info;
    default: return LogLevel::debug;
    }
}

QString stripAnsiColours(const QString &text)
{
    if (!text.contains(QChar(0x1b)))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == QChar(0x1b) && i + 1 < n && text[i + 1] == u'[') {
            qsizetype j = i + 2;
            while (j < n && ((text[j] >= u'0' && text[j] <= u'9') || text[j] == u';'))
                ++j;
            // Only a sequence ending in "m" is dropped; an unfinished one, or ESC "[2K", is copied
            // unchanged.
            if (j < n && text[j] == u'm') {
                // Lands on the "m", which the loop's own step then passes.
                i = j;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

LogEntry LogEntry::fromJson(const Json &record)
{
    LogEntry entry;
    entry.message = stripAnsiColours(optString(record, "message").value_or(QString()));
    // A record without a level counts as 4, info.
    entry.level = logLevelFromCore(optInt(record, "level").value_or(4));
    entry.time = QDateTime::currentDateTime();
    return entry;
}

} // namespace quorvane
