#include "core/ipc/response_reader.h"

#include <simdjson.h>

namespace quorvane {

namespace {
// Far deeper than any answer that has a decoder; deeper text takes the generic path, which
// applies the real bound.
constexpr std::size_t maxDepth = 64;
} // namespace

std::optional<DecodedResponse> readDecodedResponse(
    const QByteArray &line, const std::map<std::int64_t, const ResultDecoder *> &decoders)
{
    if (decoders.empty())
        return std::nullopt;
    simdjson::dom::parser parser;
    if (parser.allocate(static_cast<std::size_t>(line.size()), maxDepth) != simdjson::SUCCESS)
        return std::nullopt;
    const simdjson::padded_string text(line.constData(), static_cast<std::size_t>(line.size()));
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS || !root.is_object())
        return std::nullopt;
    // Like the generic tree, a member that occurs twice keeps its last value.
    std::optional<simdjson::dom::element> id, result;
    bool hasMethod = false;
    bool hasError = false;
    for (const auto field : simdjson::dom::object(root)) {
        if (field.key == "id")
            id = field.value;
        else if (field.key == "result")
            result = field.value;
        else if (field.key == "method")
            hasMethod = true;
        else if (field.key == "error")
            hasError = !field.value.is_null();
    }
    if (hasMethod || hasError || !id || !result || !id->is_int64())
        return std::nullopt;
    const auto decoder = decoders.find(std::int64_t(*id));
    if (decoder == decoders.end())
        return std::nullopt;
    DecodedResponse response;
    response.id = decoder->first;
    try {
        response.value = decoder->second->fromElement(*result);
    } catch (...) {
        response.error = std::current_exception();
    }
    return response;
}

} // namespace quorvane
