/*
 * Splits locale tags into parts and maps them to an interface language. Text goes through
 * parseLocaleTag, which normalises case, and then supportedLanguage, which looks only at the
 * language. Falling back to the base locale is left to the resolve functions, so that a list of
 * preferences can tell an unsupported language from Chinese.
 */
#include "i18n/app_locale.h"

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// An empty text passes here and in isAsciiDigits; callers check the length themselves.
bool isAsciiLetters(QStringView text)
{
    for (QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

bool isAsciiDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Compares with lower-case codes, which parseLocaleTag guarantees; a LocaleTag built by hand must
// keep to that.
std::optional<AppLocale> supportedLanguage(const LocaleTag &tag)
{
    if (tag.language == u"zh")
        return AppLocale::zh;
    if (tag.language == u"en")
        return AppLocale::en;
    return std::nullopt;
}

} // namespace

QString languageCode(AppLocale locale)
{
    return locale == AppLocale::en ? u"en"_s : u"zh"_s;
}

std::optional<LocaleTag> parseLocaleTag(QStringView tag)
{
    // POSIX forms carry an encoding and a modifier: "zh_CN.UTF-8@pinyin".
    const qsizetype end = [&] {
        // The earliest stop wins: in "zh_CN.UTF-8@pinyin" the dot is at 5 and the at sign at 11,
        // leaving "zh_CN".
        qsizetype cut = tag.size();
        for (QChar stop : {u'.', u'@'}) {
            const qsizetype at = tag.indexOf(stop);
            if (at >= 0 && at < cut)
                cut = at;
        }
        return cut;
    }();
    const QStringView trimmed = tag.first(end).trimmed();
    QList<QStringView> subtags;
    qsizetype start = 0;
    // The loop runs one step past the end to add the last subtag. Even an empty tag therefore
    // yields one empty subtag, which makes first() below valid.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i == trimmed.size() || trimmed[i] == u'-' || trimmed[i] == u'_') {
            subtags.append(trimmed.sliced(start, i - start));
            start = i + 1;
        }
    }

    const QStringView language = subtags.first();
    if (language.size() < 2 || language.size() > 8 || !isAsciiLetters(language))
        return std::nullopt;
    LocaleTag result {language.toString().toLower(), QString(), QString()};

    qsizetype next = 1;
    // The position advances only when a script is found, so "zh-TW" still has TW tried as the
    // country. An unrecognised subtag leaves its part empty without failing the tag.
    if (next < subtags.size() && subtags[next].size() == 4 && isAsciiLetters(subtags[next])) {
        const QString script = subtags[next].toString().toLower();
        result.script = script.first(1).toUpper() + script.sliced(1);
        ++next;
    }
    if (next < subtags.size()) {
        const QStringView country = subtags[next];
        if ((country.size() == 2 && isAsciiLetters(country)) || (country.size() == 3 && isAsciiDigits(country)))
            result.country = country.toString().toUpper();
    }
    return result;
}

AppLocale resolveLocale(const LocaleTag &tag)
{
    return supportedLanguage(tag).value_or(baseLocale);
}

AppLocale resolveLocaleTag(QStringView tag)
{
    const std::optional<LocaleTag> parsed = parseLocaleTag(tag);
    return parsed ? resolveLocale(*parsed) : baseLocale;
}

AppLocale resolvePreferredLocales(const QStringList &tags)
{
    for (const QString &tag : tags) {
        if (const std::optional<LocaleTag> parsed = parseLocaleTag(tag)) {
            // Calling resolveLocale here would turn the first unsupported language into Chinese
            // and end the search. As it is, "fr-FR", "en-GB", "zh-CN" gives English.
            if (const std::optional<AppLocale> locale = supportedLanguage(*parsed))
                return *locale;
        }
    }
    return baseLocale;
}

namespace AppLocaleUtils {
QList<QLocale> supportedLocales()
{
    QList<QLocale> locales;
    for (AppLocale locale : allAppLocales)
        locales.append(QLocale(languageCode(locale)));
    return locales;
}
} // namespace AppLocaleUtils

} // namespace quorvane
