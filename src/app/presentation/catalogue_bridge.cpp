#include "presentation/catalogue_bridge.h"

#include "i18n/locale_settings.h"

#include <QQmlEngine>

namespace quorvane {

CatalogueBridge &CatalogueBridge::instance()
{
    static CatalogueBridge *bridge = new CatalogueBridge; // process-wide, shared with the QML engine
    return *bridge;
}

CatalogueBridge *CatalogueBridge::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

CatalogueBridge::CatalogueBridge()
{
    _localeEffect = std::make_unique<reactive::Effect>([this] {
        LocaleSettings::instance().currentLocale(); // subscribes to the language
        reload();
    });
}

void CatalogueBridge::reload()
{
    const Translations &catalogue = Translations::forLocale(LocaleSettings::instance().locale().peek());
    QVariantMap texts;
    for (const CatalogueEntry &entry : Translations::entries()) {
        if (!entry.argumentNames.isEmpty())
            continue;
        if (auto value = catalogue.lookup(entry.key); value && std::holds_alternative<QString>(*value))
            texts.insert(entry.key, std::get<QString>(*value));
    }
    _texts = std::move(texts);
    ++_version;
    emit changed();
}

QString CatalogueBridge::language() const
{
    return languageCode(LocaleSettings::instance().locale().peek());
}

QString CatalogueBridge::format(const QString &key, const QVariantMap &arguments) const
{
    const Translations &catalogue = Translations::forLocale(LocaleSettings::instance().locale().peek());
    const std::optional<CatalogueValue> value = catalogue.lookup(key);
    if (!value)
        return key;
    if (const QString *text = std::get_if<QString>(&*value))
        return *text;
    QHash<QString, QString> filled;
    for (auto it = arguments.begin(); it != arguments.end(); ++it)
        filled.insert(it.key(), it.value().toString());
    return std::get<TextTemplate>(*value)(filled);
}

} // namespace quorvane
