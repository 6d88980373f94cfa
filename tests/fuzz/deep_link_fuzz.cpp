// A deep link as it arrives from the command line or a second start: parsed, and redacted for the
// log. Whatever the text, the redacted form carries no user info, path, query or fragment.
#include "services/deep_link.h"
#include "utils/http.h"

#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const quorvane::DeepLink link = quorvane::parseDeepLink(text);
    for (const QString &shown : {quorvane::redactUrl(text), quorvane::redactUrl(link.url.value_or(QString()))}) {
        const QUrl url(shown);
        if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty() || !url.path().isEmpty())
            __builtin_trap();
    }
    (void)quorvane::initialLinkFrom({text});
    return 0;
}
