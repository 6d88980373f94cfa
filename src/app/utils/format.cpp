/*
 * Turns byte counts, time spans and outbound mode names into display text. The number formatters
 * are plain arithmetic with fixed fallbacks for out-of-range input. The mode lookup reads the
 * current translations on each call, so its result follows a language change.
 */
#include "utils/format.h"

#include "i18n/locale_settings.h"

#include <QDateTime>

#include <array>

using namespace Qt::StringLiterals;

namespace quorvane {

QString formatBytes(std::int64_t bytes)
{
    if (bytes < 0)
        return u"0 B"_s;
    static const std::array units {u"B"_s, u"KB"_s, u"MB"_s, u"GB"_s, u"TB"_s, u"PB"_s};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The second condition keeps the index on the last unit. 1536 is divided once and gives "1.5
    // KB"; 512 is not divided and gives "512.0 B".
    while (value >= 1024 && unit < units.size() - 1) {
        value /= 1024;
        ++unit;
    }
    // QString::number never uses a locale's decimal separator.
    return QString::number(value, 'f', 1) + u' ' + units[unit];
}

QString formatDuration(std::int64_t startMs, std::int64_t nowMs)
{
    // Compared before subtracting, so no pair of inputs can overflow.
    if (startMs <= 0 || nowMs < startMs)
        return u"00:00"_s;
    // Whole seconds, cut off: 3725000 ms gives 3725 s, so 1 hour, 2 minutes and 5 seconds, shown
    // as "01:02:05".
    const std::int64_t elapsedSeconds = (nowMs - startMs) / 1000;
    const std::int64_t hours = elapsedSeconds / 3600;
    const std::int64_t minutes = elapsedSeconds / 60 % 60;
    const std::int64_t seconds = elapsedSeconds % 60;
    const auto twoDigits = [](std::int64_t n) { return QString::number(n).rightJustified(2, u'0'); };
    if (hours == 0)
        return twoDigits(minutes) + u':' + twoDigits(seconds);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
}

QString formatDuration(std::int64_t startMs)
{
    return formatDuration(startMs, QDateTime::currentMSecsSinceEpoch());
}

QString modeLabel(const QString &mode)
{
    const Translations &texts = t();
    if (mode == u"rule")
        return texts.mode.rule;
    if (mode == u"global")
        return texts.mode.global;
    if (mode == u"direct")
        return texts.mode.direct;
    return mode;
}

} // namespace quorvane
