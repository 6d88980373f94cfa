// The semantic-version parser and comparator on any text.
#include "utils/errors.h"
#include "utils/semver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const quorvane::SemVer version = quorvane::SemVer::parse(text);
        // What was accepted prints back to itself and compares equal to itself.
        if (quorvane::SemVer::parse(version.toString()) != version || version.toString() != text)
            __builtin_trap();
    } catch (const quorvane::FormatException &) { }
    return 0;
}
