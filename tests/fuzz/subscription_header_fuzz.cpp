// Arbitrary text as a "subscription-userinfo" header and as a profile's stored time: the header
// parser never fails, and a time that was read is written and read back unchanged.
#include "domain/local_time.h"
#include "domain/subscription_info.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)SubscriptionInfo::fromHeader(text).toJson();

    if (const std::optional<LocalDateTime> time = parseLocalDateTime(text)) {
        const QString written = formatLocalDateTime(*time);
        if (parseLocalDateTime(written) != time || formatLocalDateTime(*parseLocalDateTime(written)) != written)
            std::abort();
    }
    return 0;
}
