/*
 * Turns the distance between two moments into words: the difference runs down a ladder of
 * thresholds that picks one phrase, which is then joined with the prefix and suffix of a word
 * list. The lists sit in one process-wide hash keyed by locale name. It is read on each call, so a
 * newly registered list takes effect from the next call, and "zh_cn" reads as English until
 * registerChineseRelativeTime has run.
 */
#include "i18n/relative_time.h"

#include "i18n/locale_settings.h"

#include <QHash>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QHash<QString, RelativeTimeMessages> &registry()
{
    // A local static is built on first use, so a registration can't come before the hash exists.
    static QHash<QString, RelativeTimeMessages> lists {{u"en"_s, englishRelativeTimeMessages()}};
    return lists;
}

QString withCount(const QString &pattern, double value)
{
    // llround takes halves away from zero, so the number shown can reach the limit its branch
    // excludes: 44.6 minutes reads "45 minutes" and 23.7 hours "24 hours".
    return pattern.arg(std::llround(value));
}

} // namespace

const RelativeTimeMessages &englishRelativeTimeMessages()
{
    static const RelativeTimeMessages messages {
        .prefixAgo = QString(),
        .suffixAgo = u"ago"_s,
        .lessThanOneMinute = u"a moment"_s,
        .aboutAMinute = u"a minute"_s,
        .minutes = u"%1 minutes"_s,
        .aboutAnHour = u"about an hour"_s,
        .hours = u"%1 hours"_s,
        .aDay = u"a day"_s,
        .days = u"%1 days"_s,
        .aboutAMonth = u"about a month"_s,
        .months = u"%1 months"_s,
        .aboutAYear = u"about a year"_s,
        .years = u"%1 years"_s,
        .wordSeparator = u" "_s,
    };
    return messages;
}

const RelativeTimeMessages &timeagoZhCnMessages()
{
    static const RelativeTimeMessages messages {
        .prefixAgo = QString(),
        .suffixAgo = u"前"_s,
        .lessThanOneMinute = u"刚刚"_s,
        .aboutAMinute = u"1 分钟"_s,
        .minutes = u"%1 分钟"_s,
        .aboutAnHour = u"1 小时"_s,
        .hours = u"%1 小时"_s,
        .aDay = u"1 天"_s,
        .days = u"%1 天"_s,
        .aboutAMonth = u"1 个月"_s,
        .months = u"%1 个月"_s,
        .aboutAYear = u"1 年"_s,
        .years = u"%1 年"_s,
        .wordSeparator = QString(),
    };
    return messages;
}

void setRelativeTimeMessages(const QString &localeName, const RelativeTimeMessages &messages)
{
    registry().insert(localeName, messages);
}

void registerChineseRelativeTime()
{
    // The key must match what relativeTimeLocaleName returns, or the lookup falls back to English.
    setRelativeTimeMessages(u"zh_cn"_s, timeagoZhCnMessages());
}

QString relativeTimeLocaleName(AppLocale locale)
{
    return locale == AppLocale::en ? u"en"_s : u"zh_cn"_s;
}

QString formatRelativeTime(const QDateTime &moment, const QString &localeName, const QDateTime &now)
{
    const auto found = registry().constFind(localeName);
    // The reference binds to the stored list without a copy. It points into the hash, so it must
    // not be kept across a registration.
    const RelativeTimeMessages &words = found != registry().constEnd() ? *found : englishRelativeTimeMessages();

    // Each threshold is tested on the real value; only the count shown is rounded.
    // Subtracted as reals: the two ends of QDateTime's range are further apart than 64 bits hold.
    const double seconds
        = (static_cast<double>(now.toMSecsSinceEpoch()) - static_cast<double>(moment.toMSecsSinceEpoch())) / 1000.0;
    const double minutes = seconds / 60;
    const double hours = minutes / 60;
    const double days = hours / 24;
    // A month is 30 days and a year 365, whatever the calendar says: 364 days make 12.13 months
    // and read "12 months".
    const double months = days / 30;
    const double years = days / 365;

    QString amount;
    // The first match wins, so the limits must stay in ascending order. 89 seconds is "a minute";
    // 90 seconds is 1.5 minutes and rounds to "2 minutes".
    if (seconds < 45)
        amount = words.lessThanOneMinute;
    else if (seconds < 90)
        amount = words.aboutAMinute;
    else if (minutes < 45)
        amount = withCount(words.minutes, minutes);
    else if (minutes < 90)
        amount = words.aboutAnHour;
    else if (hours < 24)
        amount = withCount(words.hours, hours);
    else if (hours < 48)
        amount = words.aDay;
    else if (days < 30)
        amount = withCount(words.days, days);
    else if (days < 60)
        amount = words.aboutAMonth;
    else if (days < 365)
        amount = withCount(words.months, months);
    else if (years < 2)
        amount = words.aboutAYear;
    else
        amount = withCount(words.years, years);

    QStringList pieces;
    // Empty parts are left out before joining; otherwise English, which has no prefix, would begin
    // with a blank.
    for (const QString &piece : {words.prefixAgo, amount, words.suffixAgo}) {
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces.join(words.wordSeparator);
}

QString timeAgo(const QDateTime &moment, const QDateTime &now)
{
    return formatRelativeTime(moment, relativeTimeLocaleName(LocaleSettings::instance().currentLocale()), now);
}

} // namespace quorvane
