/*
 * Turns JSON text into a Json value by one of two routes. A text of at least fastJsonBytes goes to
 * simdjson first, whose tree is copied node by node into a Json. A shorter text, or one the fast
 * route gives nothing for, is read from its start by Json::parse, which throws on bad input. No
 * state outlives a call.
 */
#include "refcore/json_line_reader.h"

#include <simdjson.h>

#include <cstdint>

namespace quorvane::refcore {

namespace {

// A "\u" escape of a UTF-16 surrogate (\uD800-\uDFFF), which the two readers may judge apart.
bool hasSurrogateEscape(std::string_view text)
{
    // The raw text is searched, so an escaped backslash followed by "ud8" matches too; that costs
    // only the slower parser, never a wrong value.
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
        if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) {
            const char next = text[at + 3];
            if ((next >= '8' && next <= '9') || (next >= 'a' && next <= 'f') || (next >= 'A' && next <= 'F'))
                return true;
        }
    }
    return false;
}

// The generic parser's value of the element: a non-negative integer is unsigned, and a member
// that occurs twice keeps its first place and its last value.
Json toJson(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
        Json out = Json::object();
        for (const auto field : simdjson::dom::object(element))
            out[std::string(field.key)] = toJson(field.value);
        return out;
    }
    case simdjson::dom::element_type::ARRAY: {
        Json out = Json::array();
        for (const simdjson::dom::element item : simdjson::dom::array(element))
            out.push_back(toJson(item));
        return out;
    }
    case simdjson::dom::element_type::INT64: {
        const std::int64_t value = std::int64_t(element);
        // simdjson reports 5 as INT64 and so lands here; storing it unsigned gives the type
        // Json::parse would. -5 stays signed.
        if (value >= 0)
            return Json(static_cast<std::uint64_t>(value));
        return Json(value);
    }
    case simdjson::dom::element_type::UINT64: return Json(std::uint64_t(element));
    case simdjson::dom::element_type::DOUBLE: return Json(double(element));
    case simdjson::dom::element_type::STRING: return Json(std::string(std::string_view(element)));
    case simdjson::dom::element_type::BOOL: return Json(bool(element));
    case simdjson::dom::element_type::NULL_VALUE: return Json(nullptr);
    }
    return Json(nullptr);
}

} // namespace

std::optional<Json> readJsonFast(std::string_view text)
{
    if (hasSurrogateEscape(text))
        return std::nullopt;
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text.data(), text.size());
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    // The elements point into the parser's memory, so the whole tree is copied before the parser
    // goes out of scope.
    return toJson(root);
}

Json readJson(std::string_view text)
{
    if (text.size() >= fastJsonBytes) {
        if (std::optional<Json> value = readJsonFast(text))
            return std::move(*value);
    }
    return Json::parse(text.begin(), text.end());
}

} // namespace quorvane::refcore
