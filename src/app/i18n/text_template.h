#pragma once
// A catalogue text with named arguments, written as "Update failed: {error}". The text is split
// into pieces once; filling it joins the pieces with the argument values in one pass, so a value
// that itself contains "{error}" is copied as it is and never expanded again.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace quorvane {

class TextTemplate {
public:
    TextTemplate() = default;
    // `argumentNames` are the names the text may refer to; any other "{...}" stays literal.
    TextTemplate(QStringList argumentNames, const QString &text);

    const QStringList &argumentNames() const { return _argumentNames; }

    // Fills the text from named values. A name the caller leaves out reads as an empty text;
    // values under names the text does not take are ignored.
    QString operator()(const QHash<QString, QString> &arguments) const;

    friend bool operator==(const TextTemplate &, const TextTemplate &) = default;

protected:
    // Fills the text from values given in the order of argumentNames().
    QString fill(std::initializer_list<QStringView> values) const;

private:
    struct Piece {
        QString literal;
        qsizetype argument = -1; // index into the argument list, or -1 for a literal piece
        friend bool operator==(const Piece &, const Piece &) = default;
    };
    QStringList _argumentNames;
    QList<Piece> _pieces;
};

// Typed forms for the catalogue's accessors: t().core.connectionFailed(error).
class TextWith1 : public TextTemplate {
public:
    using TextTemplate::TextTemplate;
    QString operator()(QStringView first) const { return fill({first}); }
    using TextTemplate::operator();
};

class TextWith2 : public TextTemplate {
public:
    using TextTemplate::TextTemplate;
    QString operator()(QStringView first, QStringView second) const { return fill({first, second}); }
    using TextTemplate::operator();
};

} // namespace quorvane
