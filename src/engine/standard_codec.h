#pragma once
// The standard message codec and the standard method codec of the engine host layer.
//
// Byte format of one value (all numbers little-endian):
//   0x00                 null
//   0x01                 false
//   0x02                 true
//   0x03 i32             32-bit integer, two's complement, 4 bytes
//   0x04 i64             64-bit integer, two's complement, 8 bytes
//   0x05 f64             double, IEEE 754 binary64, 8 bytes
//   0x06 size bytes      string: `size` bytes of well-formed UTF-8
//   0x07 size value*     list: `size` values
//   0x08 size (key value)*  map: `size` pairs; every key is a string value (tag 0x06), keys are unique
// `size` is an unsigned LEB128 number (7 bits per byte, low group first, high bit = more follows),
// at most 5 bytes, in its shortest form. Lists and maps nest at most 64 deep.
// A message is exactly one value: bytes left over after it make the message malformed.
//
// Method codec:
//   method call       value(string method name) value(arguments)
//   success envelope  0x00 value(result)
//   error envelope    0x01 value(string code) value(string message, or null) value(details)
//   not implemented   the empty reply (zero bytes)
//
// Decoders reject malformed input with CodecError and never read outside the given bytes.

#include "engine/encodable_value.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::engine {

using ByteBuffer = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxNesting = 64;

// Message codec.
ByteBuffer encodeMessage(const EncodableValue &value);
EncodableValue decodeMessage(ByteView bytes);

// Method codec.
struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

struct MethodReply {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    EncodableValue result; // success
    std::string errorCode; // error
    std::string errorMessage;
    EncodableValue errorDetails;

    static MethodReply success(EncodableValue result = {});
    static MethodReply error(std::string code, std::string message = {}, EncodableValue details = {});
    static MethodReply notImplemented() { return {}; }
};

ByteBuffer encodeMethodCall(const MethodCall &call);
MethodCall decodeMethodCall(ByteView bytes);
ByteBuffer encodeSuccessEnvelope(const EncodableValue &result);
ByteBuffer encodeErrorEnvelope(const std::string &code, const std::string &message, const EncodableValue &details);
ByteBuffer encodeReply(const MethodReply &reply);
MethodReply decodeEnvelope(ByteView bytes);

} // namespace quorvane::engine
