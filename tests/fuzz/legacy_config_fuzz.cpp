// The legacy YAML settings reader on any bytes.
#include "services/migration.h"
#include "utils/errors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        (void)quorvane::parseLegacyConfig(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const quorvane::FormatException &) { }
    return 0;
}
