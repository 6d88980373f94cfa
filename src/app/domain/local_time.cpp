/*
 * Converts between ISO 8601 text, std::chrono local times and QDateTime. A LocalDateTime is a
 * plain count of wall-clock microseconds without a zone; the machine's offset is asked from Qt
 * only for the current time and for text that names a zone. Text without a zone is taken as it
 * stands, and what formatLocalDateTime writes can be read back by parseLocalDateTime.
 */
#include "domain/local_time.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace quorvane {

namespace {

// Offset of this machine's local time from UTC at a UTC instant, in seconds.
seconds localOffsetAt(sys_seconds instant)
{
    // Asked for the given instant, not for today, so summer and winter dates each get the offset
    // in force then.
    return seconds(QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count()).offsetFromUtc());
}

// The pattern reads exactly four year digits, so a year outside this range could not be written
// and read back.
bool withinFourDigitYears(LocalDateTime value)
{
    const int year = static_cast<int>(year_month_day(floor<days>(value)).year());
    return year >= 0 && year <= 9999;
}

QString padded(long long number, int width)
{
    return u"%1"_s.arg(number, width, 10, QLatin1Char('0'));
}

} // namespace

LocalDateTime currentLocalDateTime()
{
    const auto now = floor<microseconds>(system_clock::now());
    // Adding the offset to the UTC count gives the wall clock: 10:00 UTC at 7200 seconds becomes
    // 12:00.
    return LocalDateTime(now.time_since_epoch() + localOffsetAt(floor<seconds>(now)));
}

QString formatLocalDateTime(LocalDateTime value)
{
    const auto day = floor<days>(value);
    const year_month_day date(day);
    // floor rounds towards the past even before 1970, so the time since midnight is never
    // negative.
    const hh_mm_ss<microseconds> clock(value - day);
    const auto micros = clock.subseconds().count();
    QString text = padded(static_cast<int>(date.year()), 4) + u'-' + padded(static_cast<unsigned>(date.month()), 2)
        + u'-' + padded(static_cast<unsigned>(date.day()), 2) + u'T' + padded(clock.hours().count(), 2) + u':'
        + padded(clock.minutes().count(), 2) + u':' + padded(clock.seconds().count(), 2) + u'.'
        + padded(micros / 1000, 3);
    // 123000 microseconds give ".123", 120005 give ".120005".
    if (micros % 1000 != 0)
        text += padded(micros % 1000, 3);
    return text;
}

std::optional<LocalDateTime> parseLocalDateTime(QStringView text)
{
    static const QRegularExpression pattern(
        uR"(^(\d{4})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)? ?(Z|z|[+-]\d\d(?::?\d\d)?)?)?$)"_s);
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part in the match reads as 0, so a bare date means midnight.
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };

    const year_month_day date {
        year(number(1)), month(static_cast<unsigned>(number(2))), day(static_cast<unsigned>(number(3)))};
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    // The pattern checks digits only; this rejects 2024-02-30, hour 24 and second 60.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    // Fraction: the first six digits are microseconds, the rest is cut off.
    const QString fraction = match.capturedView(7).left(6).toString().leftJustified(6, u'0');
    // The padded fraction counts microseconds: ".5" becomes "500000", and a missing one "000000".
    LocalDateTime value
        = local_days(date) + hours(hour) + minutes(minute) + seconds(second) + microseconds(fraction.toLongLong());

    const QStringView zone = match.capturedView(8);
    if (!zone.isEmpty()) {
        seconds offset(0);
        if (zone != u"Z" && zone != u"z") {
            // "+08:00" and "+0800" both give "0800"; "+08" gives "08" and therefore no minutes.
            const QString digits = zone.mid(1).toString().remove(u':');
            const int offsetHours = digits.left(2).toInt();
            const int offsetMinutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
            if (offsetHours > 23 || offsetMinutes > 59)
                return std::nullopt;
            offset = hours(offsetHours) + minutes(offsetMinutes);
            if (zone.front() == u'-')
                offset = -offset;
        }
        // "08:30+08:00" is 00:30 UTC, which a machine at +02:00 stores as 02:30.
        const sys_time<microseconds> utc(value.time_since_epoch() - offset);
        value = LocalDateTime(utc.time_since_epoch() + localOffsetAt(floor<seconds>(utc)));
    }
    // Checked after the conversion because the shift can leave the range: 9999-12-31T23:30-01:00
    // already lies in year 10000 in UTC.
    if (!withinFourDigitYears(value))
        return std::nullopt;
    return value;
}

QDateTime toQDateTime(LocalDateTime value)
{
    const auto day = floor<days>(value);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(floor<milliseconds>(value - day));
    // std::chrono's month and day convert to unsigned only, hence the double casts.
    return QDateTime(QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                         static_cast<int>(static_cast<unsigned>(date.day()))),
        QTime(static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count())));
}

} // namespace quorvane
