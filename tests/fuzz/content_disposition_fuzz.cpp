// The "content-disposition" parser on any header text.
#include "services/content_disposition.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Invalid UTF-8 becomes U+FFFD, and the explicit size keeps embedded NULs in the text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)quorvane::extractFilename(text);
    (void)quorvane::percentDecodeUtf8(text);
    // Neither result is checked; a crash or escaping exception fails the run.
    return 0;
}
