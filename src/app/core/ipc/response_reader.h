#pragma once
// The fast path for large response lines of calls with a ResultDecoder: simdjson parses the line
// (strict UTF-8, full validation) and the decoder reads the result into its record, with no
// generic tree in between. Runs on any thread.

#include "core/ipc/result_decoder.h"

#include <QByteArray>

#include <any>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>

namespace quorvane {

struct DecodedResponse {
    std::int64_t id = 0;
    std::any value; // the decoder's record
    std::exception_ptr error; // the decoder's failure
};

// Only a successful response ("id" an integer among `decoders`, no "method", no "error", a
// "result") is read; anything else, and any text simdjson refuses, gives nullopt and takes the
// generic path, which words every error as before.
std::optional<DecodedResponse> readDecodedResponse(
    const QByteArray &line, const std::map<std::int64_t, const ResultDecoder *> &decoders);

} // namespace quorvane
