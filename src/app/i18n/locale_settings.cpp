/*
 * Holds the process-wide language, which starts as the base locale; every setter ends in
 * setLocale.
 */
#include "i18n/locale_settings.h"

#include <QLocale>

#include <utility>

namespace quorvane {

LocaleSettings &LocaleSettings::instance()
{
    static LocaleSettings settings;
    return settings;
}

void LocaleSettings::useDeviceLocale()
{
    const QStringList preferred = _deviceLocales ? _deviceLocales() : QLocale::system().uiLanguages();
    setLocale(resolvePreferredLocales(preferred));
}

void LocaleSettings::setLocaleRaw(QStringView tag)
{
    setLocale(resolveLocaleTag(tag));
}

void LocaleSettings::setLocale(AppLocale locale)
{
    _locale.set(locale);
}

// Only stores the source; the language stays as it is until useDeviceLocale is called.
void LocaleSettings::setDeviceLocalesSource(std::function<QStringList()> source)
{
    _deviceLocales = std::move(source);
}

// The reference belongs to one language, so call this again after a change.
const Translations &t()
{
    return Translations::forLocale(LocaleSettings::instance().currentLocale());
}

} // namespace quorvane
