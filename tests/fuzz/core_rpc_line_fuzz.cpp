// Pipe lines for the reference core: every line becomes a request or an error response; and the
// fast reader of large lines answers only with the generic parser's value.
#include "refcore/json_line_reader.h"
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

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const std::optional<Json> fast = readJsonFast(text)) {
        Json generic;
        try {
            generic = Json::parse(text.begin(), text.end());
        } catch (const Json::exception &) {
            std::abort(); // the fast reader took a text the generic parser refuses
        }
        if (*fast != generic || fast->dump() != generic.dump())
            std::abort();
    }
    return 0;
}
