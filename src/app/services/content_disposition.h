#pragma once
// The file name a server suggests in a "content-disposition" header (RFC 6266), including the
// RFC 5987 extended form filename*=UTF-8''%E4%B8%AD.json.

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quorvane {

struct ContentDisposition {
    QString type; // lower case, e.g. "attachment"
    QList<QPair<QString, QString>> parameters; // names lower case, values unquoted, in order

    // Never fails: a parameter without "=" is skipped, an unterminated quoted value runs to the
    // end of the text.
    static ContentDisposition parse(const QString &value);
    // The first parameter of that (lower-case) name.
    std::optional<QString> parameter(const QString &name) const;
};

// Percent-decodes `text` and reads the bytes as UTF-8; nothing where a "%" is not followed by
// two hex digits or the bytes are not UTF-8.
std::optional<QString> percentDecodeUtf8(const QString &text);

// The decoded "filename*" where present and decodable, else "filename"; nothing where neither
// gives a non-empty name or there is no header.
std::optional<QString> extractFilename(const std::optional<QString> &value);

} // namespace quorvane
