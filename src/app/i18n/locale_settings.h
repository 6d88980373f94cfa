#pragma once
// The current interface language, one per process. It is an observable value: an effect or a
// view model that reads it (directly or through t()) runs again when the language changes, which
// is how the screens and the tray menu re-render in the new language.

#include "i18n/app_locale.h"
#include "i18n/translations.h"
#include "reactive/signal.h"

#include <QStringList>
#include <QStringView>

#include <functional>

namespace quorvane {

class LocaleSettings {
public:
    static LocaleSettings &instance();

    // Resolves the device's preferred locales and makes the result current.
    void useDeviceLocale();
    // Parses and resolves a tag ("zh", "en", "zh-Hant-TW", "en_GB"...) and makes it current;
    // an unsupported or unreadable tag gives the base locale.
    void setLocaleRaw(QStringView tag);
    void setLocale(AppLocale locale);

    // The current locale; subscribes the running effect.
    AppLocale currentLocale() const { return _locale.get(); }
    const reactive::Signal<AppLocale> &locale() const { return _locale; }

    // Where the device's preferred locales come from (best first). The default asks Qt for the
    // system's UI languages; tests put a fixed list here. An empty function restores the default.
    void setDeviceLocalesSource(std::function<QStringList()> source);

    LocaleSettings(const LocaleSettings &) = delete;
    LocaleSettings &operator=(const LocaleSettings &) = delete;

private:
    LocaleSettings() = default;

    reactive::Signal<AppLocale> _locale {baseLocale};
    std::function<QStringList()> _deviceLocales;
};

// The catalogue of the current language; subscribes the running effect to the language.
const Translations &t();

} // namespace quorvane
