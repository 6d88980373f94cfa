// Configuration text for the reference core's check: any input gives "" or an error text.
#include "refcore/config.h"
#include "refcore/router.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::refcore;
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (!checkConfig(input).empty())
        return 0;
    // A valid configuration must route without crashing, whatever its groups look like.
    const CoreConfig config = parseConfig(input);
    Router router(config);
    for (const char *mode : {"Rule", "Global", "Direct"})
        (void)router.route("example.com", 443, mode);
    (void)router.route("10.0.0.1", 80, "Rule");
    return 0;
}
