#pragma once
// The text catalogue as QML sees it: `Catalogue.texts["nav.home"]` in the current language. The map
// is replaced when the language changes, so every binding that reads it is evaluated again. Texts
// with arguments are filled with `Catalogue.format(key, {name: value})`, which bindings re-read
// through `Catalogue.version`.

#include "reactive/effect.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

class CatalogueBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Catalogue)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    Q_PROPERTY(int version READ version NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)

public:
    static CatalogueBridge &instance();
    static CatalogueBridge *create(QQmlEngine *, QJSEngine *);

    QVariantMap texts() const { return _texts; }
    int version() const { return _version; }
    // "zh" or "en".
    QString language() const;

    // The text of a key with arguments filled by name; the key itself when the catalogue lacks it.
    Q_INVOKABLE QString format(const QString &key, const QVariantMap &arguments = {}) const;

signals:
    void changed();

private:
    CatalogueBridge();
    void reload();

    QVariantMap _texts;
    int _version = 0;
    std::unique_ptr<reactive::Effect> _localeEffect;
};

} // namespace quorvane
