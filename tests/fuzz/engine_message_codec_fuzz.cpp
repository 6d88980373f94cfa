// Channel messages from the other end of the engine's messenger: decoding may reject the bytes,
// never crash, and whatever decodes encodes again to a stable form.
#include "engine/standard_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::engine;
    EncodableValue value;
    try {
        value = decodeMessage(ByteView(data, size));
    } catch (const CodecError &) {
        return 0;
    }
    const ByteBuffer encoded = encodeMessage(value);
    if (encodeMessage(decodeMessage(encoded)) != encoded)
        std::abort();
    return 0;
}
