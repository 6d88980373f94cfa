#pragma once
// The text catalogue of one language. Every text is a typed member of its section:
// t().settings.port is a QString, t().core.connectionFailed(error) fills a text with arguments.
// lookup("section.name") reaches the same texts by key. The texts themselves live only in
// catalogue.inc; this header turns its rows into the section types.

#include "i18n/app_locale.h"
#include "i18n/text_template.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>

namespace quorvane {

// One section type per group of keys: NavTexts, HomeTexts, ... DeepLinkTexts, CommonTexts.
// clang-format off
#define QUORVANE_SECTION_BEGIN(Type, section) struct Type##Texts {
#define QUORVANE_TEXT(section, name, english, chinese) QString name;
#define QUORVANE_TEXT_1(section, name, arg, english, chinese) TextWith1 name;
#define QUORVANE_TEXT_2(section, name, arg1, arg2, english, chinese) TextWith2 name;
#define QUORVANE_SECTION_END(section) };
// clang-format on
#include "i18n/catalogue.inc"
#undef QUORVANE_SECTION_BEGIN
#undef QUORVANE_TEXT
#undef QUORVANE_TEXT_1
#undef QUORVANE_TEXT_2
#undef QUORVANE_SECTION_END

// What a key stands for: a plain text, or the operation that fills a text with its arguments.
using CatalogueValue = std::variant<QString, TextTemplate>;

// One row of the catalogue as it is stored, both languages side by side.
struct CatalogueEntry {
    QString key;
    QStringList argumentNames;
    QString english;
    QString chinese;
};

class Translations {
public:
    // The catalogue of a language; built on first use and kept for the life of the process, so
    // a reference stays valid across changes of the current language.
    static const Translations &forLocale(AppLocale locale);

    // The rows of the catalogue in catalogue order.
    static const QList<CatalogueEntry> &entries();

    AppLocale locale() const { return _locale; }

    // The text for a plain key, the operation for a key with arguments, nullopt for a key the
    // catalogue does not hold.
    std::optional<CatalogueValue> lookup(QStringView key) const;

    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

#define QUORVANE_SECTION_BEGIN(Type, section) Type##Texts section;
#define QUORVANE_TEXT(section, name, english, chinese)
#define QUORVANE_TEXT_1(section, name, arg, english, chinese)
#define QUORVANE_TEXT_2(section, name, arg1, arg2, english, chinese)
#define QUORVANE_SECTION_END(section)
#include "i18n/catalogue.inc"
#undef QUORVANE_SECTION_BEGIN
#undef QUORVANE_TEXT
#undef QUORVANE_TEXT_1
#undef QUORVANE_TEXT_2
#undef QUORVANE_SECTION_END

private:
    explicit Translations(AppLocale locale);

    AppLocale _locale;
    QHash<QString, CatalogueValue> _byKey;
};

} // namespace quorvane
