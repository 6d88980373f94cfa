// Pipe lines for the reference core: every line becomes a request or an error response.
#include "refcore/rpc_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::refcore;
    const RpcLine line = parseRpcLine(std::string_view(reinterpret_cast<const char *>(data), size));
    if (line.request && line.error)
        std::abort();
    if (line.error)
        (void)compactJson(*line.error);
    return 0;
}
