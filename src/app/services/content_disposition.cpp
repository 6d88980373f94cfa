/*
 * Parses the header value in one pass from left to right and picks a file name from its
 * parameters. The reading helpers share the cursor `at`, and each leaves it behind what it
 * consumed, so their order in parse matters. extractFilename tries the extended parameter through
 * percentDecodeUtf8 first and falls back to the plain one.
 */
#include "services/content_disposition.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

void skipSpace(const QString &text, qsizetype &at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
}

// Reads up to (not including) the next character of `stops`, trimmed.
QString readToken(const QString &text, qsizetype &at, QStringView stops)
{
    const qsizetype start = at;
    while (at < text.size() && !stops.contains(text[at]))
        ++at;
    return text.mid(start, at - start).trimmed();
}

// Expects `at` on the opening quote and leaves it behind the closing one. A backslash takes the
// next character literally, so a\"b gives a"b; a backslash that ends the text is kept.
QString readQuoted(const QString &text, qsizetype &at)
{
    ++at; // opening quote
    QString value;
    while (at < text.size()) {
        const QChar c = text[at++];
        if (c == u'"')
            break;
        if (c == u'\\' && at < text.size())
            value += text[at++];
        else
            value += c;
    }
    return value;
}

// -1 marks a character that is no hex digit, as 0 is a valid value.
int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

ContentDisposition ContentDisposition::parse(const QString &value)
{
    ContentDisposition result;
    qsizetype at = 0;
    result.type = readToken(value, at, u";").toLower();
    while (at < value.size()) {
        // The cursor is on a ";" here in every round, because each read before it stops at one or
        // at the end of the text. Stepping over it also guarantees that the loop advances.
        ++at; // ";"
        skipSpace(value, at);
        const QString name = readToken(value, at, u"=;").toLower();
        if (at >= value.size() || value[at] == u';')
            continue; // no "=": not a parameter
        ++at; // "="
        skipSpace(value, at);
        QString parameterValue;
        if (at < value.size() && value[at] == u'"') {
            parameterValue = readQuoted(value, at);
            readToken(value, at, u";"); // anything after the closing quote is dropped
        } else {
            parameterValue = readToken(value, at, u";");
        }
        if (!name.isEmpty())
            result.parameters.append({name, parameterValue});
    }
    return result;
}

std::optional<QString> ContentDisposition::parameter(const QString &name) const
{
    for (const auto &[key, value] : parameters) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> percentDecodeUtf8(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0; // start of the current run of literal characters
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        bytes += QStringView(text).mid(runStart, i - runStart).toUtf8();
        // A missing digit counts as a bad one, so "a%4" is refused without reading past the end.
        // "%E4" gives 14 * 16 + 4 = 228.
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        // Moves to the second digit; the loop's own step then goes past it, to where the next
        // literal run starts.
        i += 2;
        runStart = i + 1;
    }
    bytes += QStringView(text).mid(runStart).toUtf8();
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of being held
    // back for a further call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> extractFilename(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const ContentDisposition disposition = ContentDisposition::parse(*value);
    if (const std::optional<QString> extended = disposition.parameter(u"filename*"_s)) {
        // UTF-8''%E4%B8%AD.json splits into three parts, the last being the encoded name. Without
        // an apostrophe the whole value is the only part, so constLast has an element in either
        // case.
        const QString encoded = extended->split(u'\'').constLast();
        // A name that cannot be decoded or is empty falls through to the plain parameter.
        if (std::optional<QString> decoded = percentDecodeUtf8(encoded); decoded && !decoded->isEmpty())
            return decoded;
    }
    std::optional<QString> plain = disposition.parameter(u"filename"_s);
    if (plain && plain->isEmpty())
        return std::nullopt;
    return plain;
}

} // namespace quorvane
