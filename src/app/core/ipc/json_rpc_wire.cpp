#include "core/ipc/json_rpc_wire.h"

#include "utils/errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {
// Appends `text` as a JSON string. Plain printable ASCII, which every method name is, needs no
// escaping and skips the generic encoder.
void appendJsonString(std::string &out, std::string_view text)
{
    const bool plain
        = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (!plain) {
        out += toCompactJson(Json(text));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

} // namespace

void appendRequest(std::string &out, std::string_view method, const std::optional<Json> &params, std::int64_t id)
{
    // Keys in this order: "jsonrpc", "method", "params" (only with parameters), "id".
    out += R"({"jsonrpc":"2.0","method":)";
    appendJsonString(out, method);
    if (params) {
        out += R"(,"params":)";
        out += toCompactJson(*params);
    }
    out += R"(,"id":)";
    out += std::to_string(id);
    out += "}\n";
}

Json parseLine(const QByteArray &bytes)
{
    Json message = parseJson(bytes);
    if (!message.is_object())
        throw FormatException(u"Expected a JSON object, got "_s + jsonTypeName(message));
    return message;
}
} // namespace quorvane
