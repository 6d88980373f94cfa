// Outside JSON (files, pipe lines, core records): parsing and the typed readers may reject the
// input, never crash.
#include "domain/log_entry.h"
#include "utils/json.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    try {
        const Json value = parseJson(std::string_view(reinterpret_cast<const char *>(data), size));
        (void)toCompactJson(value);
        (void)toFileJson(value);
        if (value.is_object())
            (void)LogEntry::fromJson(value);
    } catch (const Exception &) {
    }
    return 0;
}
