/*
 * Tests the whole message first and rebuilds it only if some character needs escaping, with one
 * predicate deciding both steps.
 */
#include "utils/log_escape.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

bool needsEscape(QChar c)
{
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

} // namespace

QString escapeLogText(const QString &text)
{
    // A message with nothing to escape returns as an implicitly shared QString, without a new
    // buffer.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!needsEscape(c))
            out.append(c);
        else if (c == u'\n')
            out.append(u"\\n"_s);
        else if (c == u'\r')
            out.append(u"\\r"_s);
        else if (c.unicode() < 0x100)
            out.append(u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0'));
        else
            out.append(u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0'));
    }
    return out;
}

} // namespace quorvane
