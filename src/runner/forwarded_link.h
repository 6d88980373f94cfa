#pragma once
// What a second start of the program sends to the running instance over the instance socket:
// one line, its launch link (empty when it has none) in UTF-8, ended by a line feed.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane::runner {

// Longer messages are refused: a launch link is a URI, not a document.
inline constexpr qsizetype kMaxForwardedMessage = 64 * 1024;

// The launch link among the start arguments: the first "clash:" URI, "" when there is none.
QString launchLinkFrom(const QStringList &arguments);

QByteArray encodeForwardedLink(const QString &link);

// The link of a complete message (the bytes up to the first line feed), "" for an activation
// without a link. Nothing for a message without its line feed, too long, not UTF-8 or holding
// control characters.
std::optional<QString> parseForwardedLink(const QByteArray &message);

// Why parseForwardedLink refuses `message` (what has arrived so far), for the log.
QString forwardedLinkRefusal(const QByteArray &message);

} // namespace quorvane::runner
