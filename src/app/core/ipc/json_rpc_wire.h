#pragma once
// The pipe's JSON-RPC lines as bytes: requests encoded, received lines decoded. Pure functions,
// run on any thread.

#include "utils/json.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Appends the request line with its line feed to `out`; fails when `params` cannot be encoded
// (`out` then holds part of it).
void appendRequest(std::string &out, std::string_view method, const std::optional<Json> &params, std::int64_t id);

// A received line as a JSON object; fails when it is not one.
Json parseLine(const QByteArray &bytes);

} // namespace quorvane
