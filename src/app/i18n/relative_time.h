#pragma once
// Relative-time display ("5 minutes ago", "5 分钟前") with word lists registered by locale name.
// English is built in under "en" and is the fallback for any name without a word list; the
// Chinese list is registered under "zh_cn" at start-up.

#include "i18n/app_locale.h"

#include <QDateTime>
#include <QString>

namespace quorvane {

// The words of one language. Texts with a count hold "%1" where the rounded count goes.
struct RelativeTimeMessages {
    QString prefixAgo;
    QString suffixAgo;
    QString lessThanOneMinute;
    QString aboutAMinute;
    QString minutes;
    QString aboutAnHour;
    QString hours;
    QString aDay;
    QString days;
    QString aboutAMonth;
    QString months;
    QString aboutAYear;
    QString years;
    QString wordSeparator;
};

const RelativeTimeMessages &englishRelativeTimeMessages();
// The Chinese words. The suffix "前" follows the amount without a blank: "5 分钟前".
const RelativeTimeMessages &timeagoZhCnMessages();

// Registers (or replaces) the word list of a locale name.
void setRelativeTimeMessages(const QString &localeName, const RelativeTimeMessages &messages);
// Registers the Chinese list under "zh_cn"; start-up calls this once.
void registerChineseRelativeTime();

// "en" for English, "zh_cn" for every other locale.
QString relativeTimeLocaleName(AppLocale locale);

// The time from `moment` to `now` as text in the word list of `localeName` (English when that
// name has none). A moment after `now` reads as less than a minute ago.
QString formatRelativeTime(const QDateTime &moment, const QString &localeName, const QDateTime &now);

// The same in the current interface language; subscribes the running effect to the language.
QString timeAgo(const QDateTime &moment, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace quorvane
