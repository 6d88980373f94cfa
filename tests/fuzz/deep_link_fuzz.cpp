// A deep link as it arrives from the command line or a second start: parsed, and redacted for the
// log. Whatever the text, the redacted form never carries the link's query.
#include "services/deep_link.h"

#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const quorvane::DeepLink link = quorvane::parseDeepLink(text);
    const QString redacted = quorvane::redactLink(text);
    const QUrl url(text);
    if (url.hasQuery() && !redacted.endsWith(QStringLiteral("?…")))
        __builtin_trap();
    (void)quorvane::initialLinkFrom({text});
    if (link.url)
        (void)quorvane::redactLink(*link.url);
    return 0;
}
