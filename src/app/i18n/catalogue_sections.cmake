# Writes the QML face of the text catalogue: one QObject per section of catalogue.inc with one
# read-only QString property per plain text, and CatalogueSections holding one property per
# section. QML then reads Catalogue.nav.home as a typed property, so qmllint reports a key the
# catalogue lacks, and only the bindings of a section are evaluated again when the language changes.
# Only the section and text names are read here; the texts stay in catalogue.inc and are read
# through Translations, so a name the C++ side does not know fails to compile.
#
#   cmake -DCATALOGUE=catalogue.inc -DOUTPUT=catalogue_sections.h -P catalogue_sections.cmake
# Texts with arguments are filled in C++ and have no property.

file(READ "${CATALOGUE}" catalogue)
string(REGEX MATCHALL "\nQUORVANE_(SECTION_BEGIN\\([A-Za-z]+, [A-Za-z]+|TEXT\\([A-Za-z]+, [A-Za-z0-9_]+)" rows "${catalogue}")

set(sections "")
foreach(row IN LISTS rows)
  if(row MATCHES "SECTION_BEGIN\\(([A-Za-z]+), ([A-Za-z]+)")
    set(section ${CMAKE_MATCH_2})
    list(APPEND sections ${section})
    set(type_${section} ${CMAKE_MATCH_1})
    set(names_${section} "")
  elseif(row MATCHES "TEXT\\(([A-Za-z]+), ([A-Za-z0-9_]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL section)
      message(FATAL_ERROR "catalogue: text ${CMAKE_MATCH_1}.${CMAKE_MATCH_2} outside its section (in ${section})")
    endif()
    list(APPEND names_${section} ${CMAKE_MATCH_2})
  endif()
endforeach()

set(out "// Generated from i18n/catalogue.inc by i18n/catalogue_sections.cmake at build time: do not edit.
#pragma once

#include \"i18n/translations.h\"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvane {
")

set(holder_properties "")
set(holder_members "")
set(holder_getters "")
set(holder_emits "")
set(holder_inits "")
foreach(section IN LISTS sections)
  if(names_${section} STREQUAL "")
    continue()
  endif()
  set(class "Catalogue${type_${section}}Section")
  set(properties "")
  set(getters "")
  foreach(name IN LISTS names_${section})
    string(APPEND properties "    Q_PROPERTY(QString ${name} READ ${name} NOTIFY changed FINAL)\n")
    string(APPEND getters "    QString ${name}() const { return _texts->${section}.${name}; }\n")
  endforeach()
  string(APPEND out "
// The plain texts of \"${section}\" in the current language.
class ${class} : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
${properties}
public:
    ${class}(const Translations &texts, QObject *parent)
        : QObject(parent)
        , _texts(&texts)
    {
    }

    void show(const Translations &texts)
    {
        _texts = &texts;
        emit changed();
    }

${getters}
signals:
    void changed();

private:
    const Translations *_texts;
};
")
  string(APPEND holder_properties "    Q_PROPERTY(quorvane::${class} *${section} READ ${section} CONSTANT FINAL)\n")
  string(APPEND holder_getters "    ${class} *${section}() const { return _${section}; }\n")
  string(APPEND holder_members "    ${class} *_${section};\n")
  string(APPEND holder_inits "\n        , _${section}(new ${class}(initial, this))")
  string(APPEND holder_emits "        _${section}->show(texts);\n")
endforeach()

string(APPEND out "
// Every section of the catalogue, one constant property each.
class CatalogueSections : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
${holder_properties}
public:
${holder_getters}
protected:
    explicit CatalogueSections(const Translations &initial)
        : QObject(nullptr)${holder_inits}
    {
    }

    // Shows the texts of another language in every section.
    void show(const Translations &texts)
    {
${holder_emits}    }

private:
${holder_members}};

} // namespace quorvane
")

file(WRITE "${OUTPUT}" "${out}")
