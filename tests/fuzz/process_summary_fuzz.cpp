// A child's output (the core's uninstaller, taskkill) summarised for the log: any bytes give one
// line of "exit=" + code and at most 300 characters of text plus "...", never a cut character.
#include "core/service_manager.h"
#include "platform/process_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // First byte: the exit code; then standard output and standard error, split at the first 0xFF.
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const auto split = rest.find('\xFF');
    platform::ProcessResult result {static_cast<std::int8_t>(data[0]), rest.substr(0, split),
        split == std::string::npos ? std::string() : rest.substr(split + 1)};
    const std::string summary = platform::processSummary(result);
    const std::string head = "exit=" + std::to_string(result.exitCode);
    if (summary.compare(0, head.size(), head) != 0)
        std::abort();
    std::size_t characters = 0;
    for (const char c : summary.substr(head.size()))
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters > 1 + 300 + 3)
        std::abort();
    (void)quorvane::ServiceManagerLogging::procSummary(result);
    return 0;
}
