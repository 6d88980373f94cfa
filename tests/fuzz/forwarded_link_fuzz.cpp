// What a second start sends over the instance socket, as the running instance reads it: any bytes.
// Whatever is accepted is one line of text that survives another trip unchanged; whatever is
// refused has a reason to log.
#include "runner/forwarded_link.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::runner;
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> link = parseForwardedLink(message);
    if (link && (link->contains(u'\n') || parseForwardedLink(encodeForwardedLink(*link)) != link))
        __builtin_trap();
    if (!link && forwardedLinkRefusal(message).isEmpty())
        __builtin_trap();
    return 0;
}
