// Locale tags come from the device's preferred-locale list and from the stored language setting:
// reading them may reject a tag, never crash, and whatever is read must be well formed.
#include "i18n/app_locale.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const std::optional<LocaleTag> tag = parseLocaleTag(text)) {
        const bool wellFormed = tag->language.size() >= 2 && tag->language.size() <= 8
            && tag->language == tag->language.toLower() && (tag->script.isEmpty() || tag->script.size() == 4)
            && tag->country.size() <= 3;
        if (!wellFormed)
            std::abort();
    }
    (void)resolveLocaleTag(text);
    (void)resolvePreferredLocales(text.split(u'\n'));
    return 0;
}
