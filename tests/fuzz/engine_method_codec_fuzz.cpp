// Method calls and reply envelopes from the other end of a channel: the decoders may reject the
// bytes, never crash, and what decodes encodes again to a stable form.
#include "engine/standard_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::engine;
    const ByteView bytes(data, size);
    try {
        const MethodCall call = decodeMethodCall(bytes);
        const ByteBuffer encoded = encodeMethodCall(call);
        if (encodeMethodCall(decodeMethodCall(encoded)) != encoded)
            std::abort();
    } catch (const CodecError &) { }
    try {
        const MethodReply reply = decodeEnvelope(bytes);
        const ByteBuffer encoded = encodeReply(reply);
        if (encodeReply(decodeEnvelope(encoded)) != encoded)
            std::abort();
    } catch (const CodecError &) { }
    return 0;
}
