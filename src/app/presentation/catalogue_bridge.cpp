/*
 * Keeps the texts QML reads in the current language: the process-wide object starts with one
 * locale's translations, and its effect calls show() with the new ones when the language changes.
 */
#include "presentation/catalogue_bridge.h"

#include "i18n/locale_settings.h"

#include <QQmlEngine>

namespace quorvane {

namespace {

const Translations &currentTranslations()
{
    return Translations::forLocale(LocaleSettings::instance().locale().peek());
}

} // namespace

CatalogueBridge &CatalogueBridge::instance()
{
    static CatalogueBridge *bridge = new CatalogueBridge; // process-wide, shared with the QML engine
    return *bridge;
}

CatalogueBridge *CatalogueBridge::create(QQmlEngine *, QJSEngine *)
{
    // Otherwise the QML engine would own the object and delete it with itself, leaving instance()
    // dangling.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

CatalogueBridge::CatalogueBridge()
    : CatalogueSections(currentTranslations())
{
    _localeEffect = std::make_unique<reactive::Effect>([this] {
        show(Translations::forLocale(LocaleSettings::instance().currentLocale())); // follows the language
    });
}

} // namespace quorvane
