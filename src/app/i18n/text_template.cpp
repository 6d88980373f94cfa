/*
 * Parses a text once into literal and argument pieces, then builds each result by walking those
 * pieces in order. Arguments are stored as indexes into the name list, which fill uses on
 * positional values and operator() uses to find the name to look up.
 */
#include "i18n/text_template.h"

#include <utility>

namespace quorvane {

TextTemplate::TextTemplate(QStringList argumentNames, const QString &text)
    : _argumentNames(std::move(argumentNames))
{
    QString literal;
    qsizetype position = 0;
    while (position < text.size()) {
        if (text[position] == u'{') {
            const qsizetype close = text.indexOf(u'}', position + 1);
            if (close > position) {
                const qsizetype argument
                    = _argumentNames.indexOf(QStringView(text).sliced(position + 1, close - position - 1));
                // For an unknown name only the brace is taken as literal and the scan goes on
                // right behind it, so in "{a{error}" the inner "{error}" is still found.
                if (argument >= 0) {
                    // Flushing the pending literal first keeps the pieces in text order; exchange
                    // also empties it for the next run.
                    if (!literal.isEmpty())
                        _pieces.append(Piece {std::exchange(literal, QString()), -1});
                    _pieces.append(Piece {QString(), argument});
                    position = close + 1;
                    continue;
                }
            }
        }
        literal.append(text[position]);
        ++position;
    }
    if (!literal.isEmpty())
        _pieces.append(Piece {literal, -1});
}

QString TextTemplate::fill(std::initializer_list<QStringView> values) const
{
    QString result;
    for (const Piece &piece : _pieces) {
        if (piece.argument < 0)
            result.append(piece.literal);
        else if (piece.argument < static_cast<qsizetype>(values.size()))
            result.append(values.begin()[piece.argument]);
    }
    return result;
}

QString TextTemplate::operator()(const QHash<QString, QString> &arguments) const
{
    QString result;
    for (const Piece &piece : _pieces)
        result.append(piece.argument < 0 ? piece.literal : arguments.value(_argumentNames[piece.argument]));
    return result;
}

} // namespace quorvane
