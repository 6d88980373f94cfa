#pragma once
// The text catalogue as QML sees it: `Catalogue.nav.home` is the text in the current language, one
// typed property per plain text, grouped by section (catalogue_sections.h is generated from the
// catalogue at build time). A language change notifies every section, so every binding that
// reads a text is evaluated again. Texts with arguments are filled on the C++ side.

#include "catalogue_sections.h"
#include "reactive/effect.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

// The base is named in full: the QML type registration matches it by its qualified name.
class CatalogueBridge : public quorvane::CatalogueSections {
    Q_OBJECT
    QML_NAMED_ELEMENT(Catalogue)
    QML_SINGLETON

public:
    static CatalogueBridge &instance();
    static CatalogueBridge *create(QQmlEngine *, QJSEngine *);

private:
    CatalogueBridge();

    std::unique_ptr<reactive::Effect> _localeEffect;
};

} // namespace quorvane
