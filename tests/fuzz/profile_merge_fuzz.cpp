// Arbitrary bytes as a profile, merged under settings chosen by the first byte: the merge either
// fails with FormatException or gives compact JSON that merges again to the same text.
#include "services/core_config_merge.h"
#include "utils/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const auto bit = [flags](int n) { return (flags >> n) & 1U; };
    SingboxConfig config;
    if (bit(0))
        config.portEnabled = true;
    if (bit(1))
        config.systemProxy = true;
    if (bit(2))
        config.tun = TunConfig {.enable = true};
    if (bit(3))
        config.ipv6 = bit(6) != 0;
    if (bit(4))
        config.externalController = true;
    if (bit(5)) {
        config.logLevel = LogLevel::warning;
        config.mode = Mode::global;
    }
    const TunStack stack = bit(7) ? TunStack::system : TunStack::mixed;
    const std::string_view profile(reinterpret_cast<const char *>(data + 1), size - 1);

    std::string merged;
    try {
        merged = mergeProfileConfig(profile, config, stack);
    } catch (const FormatException &) {
        return 0;
    }
    // Compact: encoded without whitespace outside strings, so a second merge is the identity.
    if (mergeProfileConfig(merged, config, stack) != merged)
        std::abort();
    return 0;
}
