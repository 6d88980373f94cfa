#pragma once
// A local civil date and time with microsecond precision and no zone, as profile records store
// it. QDateTime keeps only milliseconds, so the record uses std::chrono's local_time instead.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace quorvane {

using LocalDateTime = std::chrono::local_time<std::chrono::microseconds>;

// The current local date and time of this machine.
LocalDateTime currentLocalDateTime();

// "YYYY-MM-DDTHH:MM:SS.mmm", followed by three more digits of microseconds where these are not
// zero. The value must lie within the years 0000 to 9999.
QString formatLocalDateTime(LocalDateTime value);

// Reads an ISO 8601 date with an optional time: "2024-05-01", "2024-05-01T08:30",
// "2024-05-01 08:30:15.123456", the basic forms without separators, and an optional zone ("Z",
// "+08:00", "-0500", "+08") which converts the time to this machine's local time. Fractions
// beyond microseconds are cut off. Anything else, an impossible date or time, or a result outside
// the years 0000 to 9999, gives nullopt.
std::optional<LocalDateTime> parseLocalDateTime(QStringView text);

// For screens: the same local time as a QDateTime (milliseconds kept, microseconds dropped).
QDateTime toQDateTime(LocalDateTime value);

} // namespace quorvane
