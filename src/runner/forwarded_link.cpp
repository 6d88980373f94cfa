/*
 * Picks the launch link from the start arguments and carries it between two program instances as
 * one line of UTF-8. The sender uses launchLinkFrom and encodeForwardedLink; the receiver uses
 * parseForwardedLink and, after a refusal, forwardedLinkRefusal for the reason.
 */
#include "runner/forwarded_link.h"

#include <QStringDecoder>
#include <QUrl>

namespace quorvane::runner {

QString launchLinkFrom(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // QUrl lowercases the scheme, so "CLASH:" matches too; the argument is returned as typed.
        if (QUrl(argument).scheme() == QLatin1String("clash"))
            return argument;
    }
    return {};
}

QByteArray encodeForwardedLink(const QString &link)
{
    QString line = link;
    // A line feed inside would end the message early. An empty link becomes a lone line feed,
    // which parses back to an empty link.
    line.remove(QLatin1Char('\n'));
    return line.toUtf8() + '\n';
}

std::optional<QString> parseForwardedLink(const QByteArray &message)
{
    const qsizetype end = message.indexOf('\n');
    // The limit excludes the line feed: 65536 bytes before it still pass.
    if (end < 0 || end > kMaxForwardedMessage)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoding happens during the conversion to QString, so hasError() must come after it.
    // Stateless makes a sequence cut off at the end an error.
    const QString link = decoder.decode(message.left(end));
    if (decoder.hasError())
        return std::nullopt;
    for (const QChar c : link) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return link;
}

// Call it only after parseForwardedLink has refused the message: the last reason is what remains
// when length and line feed are fine.
QString forwardedLinkRefusal(const QByteArray &message)
{
    const qsizetype end = message.indexOf('\n');
    if (end > kMaxForwardedMessage || (end < 0 && message.size() > kMaxForwardedMessage))
        return QStringLiteral("longer than %1 bytes").arg(kMaxForwardedMessage);
    if (end < 0)
        return QStringLiteral("ended before its line feed");
    return QStringLiteral("not UTF-8 text, or holds control characters");
}

} // namespace quorvane::runner
