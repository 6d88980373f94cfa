// Subscription text for the reference core's converter (Clash YAML, share links, base64, JSON):
// it may be rejected, never crash, and whatever it produces must pass the configuration check.
#include "refcore/config.h"
#include "refcore/converter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::refcore;
    const std::string input(reinterpret_cast<const char *>(data), size);
    try {
        const std::string output = convertToSingBox(input);
        // A sing-box input passes through unchanged; anything we built must validate.
        if (output != input && !checkConfig(output).empty())
            std::abort();
    } catch (const ConvertError &) { }
    try {
        (void)parseShareLink(input);
    } catch (const ConvertError &) { }
    return 0;
}
