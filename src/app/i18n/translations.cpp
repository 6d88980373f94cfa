/*
 * Expands the rows of catalogue.inc into code by defining the row macros differently before each
 * include. The constructor's expansion fills the typed section members and the key table for one
 * language, while entries() builds a list with both languages. Both derive keys through entryKey,
 * so a key from entries() also works in lookup().
 */
#include "i18n/translations.h"

namespace quorvane {

namespace {

// The key of an entry: a C++ keyword used as a name carries a trailing underscore the key drops.
QString entryKey(const char *section, const char *name)
{
    // Only one underscore is dropped: section "common" with member "delete_" gives
    // "common.delete".
    QString member = QString::fromLatin1(name);
    if (member.endsWith(u'_'))
        member.chop(1);
    return QString::fromLatin1(section) + u'.' + member;
}

QString pick(AppLocale locale, const char *english, const char *chinese)
{
    // Every locale other than en gets the Chinese text. The catalogue strings are read as UTF-8,
    // which the Chinese needs.
    return QString::fromUtf8(locale == AppLocale::en ? english : chinese);
}

} // namespace

Translations::Translations(AppLocale locale)
    : _locale(locale)
{
#define QUORVANE_SECTION_BEGIN(Type, section)
// Each row sets the member and then stores that same value under its key, so typed access and
// lookup() agree.
#define QUORVANE_TEXT(section, name, english, chinese)                                                                 \
    section.name = pick(_locale, english, chinese);                                                                    \
    _byKey.insert(entryKey(#section, #name), section.name);
// The argument's name is turned into a string and must equal the name in braces in both languages,
// since TextTemplate leaves an unknown name as literal text. The cast stores the plain
// TextTemplate part, the type the variant holds.
#define QUORVANE_TEXT_1(section, name, arg, english, chinese)                                                          \
    section.name = TextWith1({QStringLiteral(#arg)}, pick(_locale, english, chinese));                                 \
    _byKey.insert(entryKey(#section, #name), static_cast<const TextTemplate &>(section.name));
#define QUORVANE_TEXT_2(section, name, arg1, arg2, english, chinese)                                                   \
    section.name = TextWith2({QStringLiteral(#arg1), QStringLiteral(#arg2)}, pick(_locale, english, chinese));         \
    _byKey.insert(entryKey(#section, #name), static_cast<const TextTemplate &>(section.name));
#define QUORVANE_SECTION_END(section)
#include "i18n/catalogue.inc"
#undef QUORVANE_SECTION_BEGIN
#undef QUORVANE_TEXT
#undef QUORVANE_TEXT_1
#undef QUORVANE_TEXT_2
#undef QUORVANE_SECTION_END
}

const Translations &Translations::forLocale(AppLocale locale)
{
    // The first call builds both languages, whichever was asked for, so a later language switch
    // only picks another reference.
    static const Translations chinese(AppLocale::zh);
    static const Translations english(AppLocale::en);
    return locale == AppLocale::en ? english : chinese;
}

const QList<CatalogueEntry> &Translations::entries()
{
    static const QList<CatalogueEntry> rows = [] {
        QList<CatalogueEntry> list;
#define QUORVANE_SECTION_BEGIN(Type, section)
// The empty braces are the argument names: a plain text has none.
#define QUORVANE_TEXT(section, name, english, chinese)                                                                 \
    list.append({entryKey(#section, #name), {}, QString::fromUtf8(english), QString::fromUtf8(chinese)});
#define QUORVANE_TEXT_1(section, name, arg, english, chinese)                                                          \
    list.append(                                                                                                       \
        {entryKey(#section, #name), {QStringLiteral(#arg)}, QString::fromUtf8(english), QString::fromUtf8(chinese)});
#define QUORVANE_TEXT_2(section, name, arg1, arg2, english, chinese)                                                   \
    list.append({entryKey(#section, #name), {QStringLiteral(#arg1), QStringLiteral(#arg2)},                            \
        QString::fromUtf8(english), QString::fromUtf8(chinese)});
#define QUORVANE_SECTION_END(section)
#include "i18n/catalogue.inc"
#undef QUORVANE_SECTION_BEGIN
#undef QUORVANE_TEXT
#undef QUORVANE_TEXT_1
#undef QUORVANE_TEXT_2
#undef QUORVANE_SECTION_END
        return list;
    }();
    return rows;
}

std::optional<CatalogueValue> Translations::lookup(QStringView key) const
{
    // The table is keyed by QString, so the view is copied into one for the search.
    const auto found = _byKey.constFind(key.toString());
    if (found == _byKey.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace quorvane
