#pragma once
// The languages of the interface and how a locale tag ("zh", "en_GB", "zh-Hant-TW") or a device's
// list of preferred locales resolves to one of them. Chinese is the base language: it is first
// and it is what every unsupported or unreadable tag resolves to.

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace quorvane {

enum class AppLocale { zh, en };

inline constexpr AppLocale baseLocale = AppLocale::zh;
inline constexpr std::array allAppLocales {AppLocale::zh, AppLocale::en};

// "zh" or "en".
QString languageCode(AppLocale locale);

// The parts of a locale tag. Language is lower case; script (title case) and country (upper
// case, or three digits for a region) are empty when the tag has none.
struct LocaleTag {
    QString language;
    QString script;
    QString country;
    friend bool operator==(const LocaleTag &, const LocaleTag &) = default;
};

// Reads a BCP 47 or POSIX style tag: subtags separated by '-' or '_', an encoding (".UTF-8") or
// modifier ("@euro") cut off, subtags after the country (variants, extensions) ignored.
// nullopt when the first subtag is not a language (2 to 8 ASCII letters).
std::optional<LocaleTag> parseLocaleTag(QStringView tag);

// Language "zh" gives zh, "en" gives en, whatever the script and country; anything else the base.
AppLocale resolveLocale(const LocaleTag &tag);
// The same for a tag as text; a tag that cannot be read gives the base locale.
AppLocale resolveLocaleTag(QStringView tag);
// A device's preferred locales, best first: the first one whose language is supported decides;
// when none is, the base locale.
AppLocale resolvePreferredLocales(const QStringList &tags);

namespace AppLocaleUtils {
// The supported locales as Qt locales, in the order of AppLocale (zh, en).
QList<QLocale> supportedLocales();
} // namespace AppLocaleUtils

} // namespace quorvane
