// Arbitrary bytes as a profile, merged under settings chosen by the first byte: the merge either
// fails with FormatException or gives compact JSON that merges again to the same text. The
// single-pass reader under the merge must accept exactly the texts the JSON library accepts
// (apart from its nesting bound, the object root, and a NUL byte, where the library stops
// reading) and keep their meaning in its copy.
#include "services/core_config_merge.h"
#include "utils/errors.h"
#include "utils/json.h"
#include "utils/json_split.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void compareWithTheLibrary(std::string_view text)
{
    using namespace quorvane;
    // The library stops reading at a NUL byte; JSON allows none anywhere.
    if (text.find('\0') != std::string_view::npos) {
        try {
            (void)splitJsonObject(text, maxProfileNesting, "profile");
        } catch (const FormatException &) {
            return;
        }
        std::abort();
    }
    std::optional<Json> reference;
    try {
        reference = parseJson(text);
    } catch (const FormatException &) { }

    std::optional<JsonSplitObject> split;
    QString error;
    try {
        split = splitJsonObject(text, maxProfileNesting, "profile");
    } catch (const FormatException &e) {
        error = e.message();
    }
    if (split) {
        // Accepted: the library agrees, and the copy means the same.
        if (!reference || !reference->is_object() || parseJson(split->compact) != *reference)
            std::abort();
        return;
    }
    const bool tooDeep = error.contains(QStringLiteral("nested too deeply"));
    const bool notObject = error.startsWith(QStringLiteral("Expected profile to be an object"));
    if (reference && !tooDeep && !notObject)
        std::abort(); // refused a text the library reads
    if (notObject && (!reference || reference->is_object()))
        std::abort();
}

} // namespace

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

    compareWithTheLibrary(profile);

    std::string merged;
    try {
        merged = mergeProfileConfig(profile, config, stack);
    } catch (const FormatException &) {
        return 0;
    }
    // Compact: a second merge changes nothing.
    if (mergeProfileConfig(merged, config, stack) != merged)
        std::abort();
    return 0;
}
