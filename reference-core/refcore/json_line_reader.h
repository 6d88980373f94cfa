#pragma once
// Reads a JSON text into the core's Json. Large texts (a configuration of many megabytes sent to
// core.checkConfig or core.convert) are read with simdjson, several times faster than the
// generic parser; the result is the value the generic parser gives. Whatever the fast reader
// refuses or might read differently (surrogate escapes) goes to the generic parser, which also
// gives every error its message.

#include "refcore/json.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::refcore {

// Texts from this size on try the fast reader first.
constexpr std::size_t fastJsonBytes = 64 * 1024;

// The value of `text`, or nothing where the fast reader does not answer for it.
std::optional<Json> readJsonFast(std::string_view text);

// The value of `text`; throws Json::exception as Json::parse does.
Json readJson(std::string_view text);

} // namespace quorvane::refcore
