/*
 * Converts text to UTF-8 for streams; the PrintTo overloads, which GoogleTest prefers, add quotes
 * so that empty or padded values stay visible.
 */
#pragma once
// Lets GoogleTest print Qt texts in failure messages.

#include <QByteArray>
#include <QString>

#include <ostream>

inline std::ostream &operator<<(std::ostream &out, const QString &text) { return out << text.toStdString(); }
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray &bytes, std::ostream *out) { *out << '"' << bytes.toStdString() << '"'; }
