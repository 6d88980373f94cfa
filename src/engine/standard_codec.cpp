/*
 * Turns values, method calls and replies into bytes and back. A Writer appends to one buffer,
 * while a Reader moves a single position forward over the input; both walk nested values by
 * recursion and pass a depth count down. The encode and decode functions use a fresh Writer or
 * Reader per message, and the decoders finish with expectEnd so that trailing bytes are refused.
 * Both directions apply the same limits on nesting, sizes and UTF-8 and report a breach as
 * CodecError.
 */
#include "engine/standard_codec.h"

#include <bit>
#include <cstring>

namespace quorvane::engine {
namespace {

enum Tag : std::uint8_t {
    tagNull = 0x00,
    tagFalse = 0x01,
    tagTrue = 0x02,
    tagInt32 = 0x03,
    tagInt64 = 0x04,
    tagDouble = 0x05,
    tagString = 0x06,
    tagList = 0x07,
    tagMap = 0x08,
};

// These numbers overlap with Tag, and position tells them apart: the first byte of a reply is the
// envelope kind, the next a value tag. 00 00 is therefore a success whose result is null.
enum EnvelopeTag : std::uint8_t { envelopeSuccess = 0x00, envelopeError = 0x01 };

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not well-formed (overlong forms,
// surrogates and code points past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // This range applies to the second byte only. Narrowing it for certain leads is what shuts out
    // the malformed forms: E0 80 80 would spell U+0000 in three bytes, but 0x80 is below the 0xA0
    // required after E0.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        // ED A0 80 would be U+D800, the first surrogate; the cap of 0x9F ends this lead at U+D7FF.
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        // F4 8F BF BF is U+10FFFF, the last code point.
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Stray continuation bytes (0x80 to 0xBF), C0 and C1, which could only begin overlong
        // forms, and leads above F4 end here.
        return 0;
    }
    // A sequence cut off by the end of the text must be caught before its continuation bytes are
    // read.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t b = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
    }
    return length;
}

bool isWellFormedUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Append-only output. If a check throws halfway, the bytes written so far are lost with the
// Writer, so callers of the encode functions get a whole message or an exception.
class Writer {
public:
    ByteBuffer bytes;

    void byte(std::uint8_t b) { bytes.push_back(b); }
    // T may be at most 8 bytes wide, the size of raw. The bits are copied, not converted, so a
    // double keeps its exact pattern; the int32 value -2 comes out as FE FF FF FF.
    template <typename T> void fixed(T value)
    {
        std::uint64_t raw = 0;
        std::memcpy(&raw, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    }
    // Writes 7 bits at a time, low group first: 300 becomes AC 02, that is 0x2C with the
    // continuation bit, then 2. The loop tests at its end so that 0 still yields one byte.
    void size(std::size_t n)
    {
        if (n > 0xFFFFFFFFu)
            throw CodecError("value too large to encode");
        do {
            std::uint8_t group = n & 0x7F;
            n >>= 7;
            if (n != 0)
                group |= 0x80;
            bytes.push_back(group);
        } while (n != 0);
    }
    void string(const std::string &text)
    {
        if (!isWellFormedUtf8(text))
            throw CodecError("string is not well-formed UTF-8");
        byte(tagString);
        size(text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // depth counts the lists and maps around this value. Containers at depth 0 to 63 pass and a
    // 65th level throws, while a plain value inside the 64th container is still allowed.
    void value(const EncodableValue &v, int depth = 0)
    {
        const auto checkNesting = [depth] {
            if (depth >= kMaxNesting)
                throw CodecError("value nests too deep");
        };
        std::visit(
            [&](const auto &alt) {
                using T = std::decay_t<decltype(alt)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    byte(tagNull);
                } else if constexpr (std::is_same_v<T, bool>) {
                    byte(alt ? tagTrue : tagFalse);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    byte(tagInt32);
                    fixed(alt);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    byte(tagInt64);
                    fixed(alt);
                } else if constexpr (std::is_same_v<T, double>) {
                    byte(tagDouble);
                    fixed(alt);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    string(alt);
                } else if constexpr (std::is_same_v<T, EncodableList>) {
                    checkNesting();
                    byte(tagList);
                    size(alt.size());
                    for (const auto &element : alt)
                        value(element, depth + 1);
                } else {
                    // This branch tests no type: an alternative without a branch of its own above
                    // would land here and be treated as a map.
                    checkNesting();
                    byte(tagMap);
                    size(alt.size());
                    for (const auto &[key, element] : alt) {
                        string(key);
                        value(element, depth + 1);
                    }
                }
            },
            static_cast<const EncodableVariant &>(v));
    }
};

// Holds a view, not a copy, so the input must outlive the Reader. _pos never passes the end,
// because reads check the bytes left before moving it; remaining() relies on that to avoid
// wrapping around.
class Reader {
public:
    explicit Reader(ByteView bytes)
        : _bytes(bytes)
    { }

    bool atEnd() const { return _pos == _bytes.size(); }
    std::size_t remaining() const { return _bytes.size() - _pos; }

    std::uint8_t byte()
    {
        if (atEnd())
            throw CodecError("message ends too early");
        return _bytes[_pos++];
    }
    template <typename T> T fixed()
    {
        if (remaining() < sizeof(T))
            throw CodecError("message ends too early");
        std::uint64_t raw = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            raw |= std::uint64_t(_bytes[_pos + i]) << (8 * i);
        _pos += sizeof(T);
        T value;
        std::memcpy(&value, &raw, sizeof(T));
        return value;
    }
    // Reverses Writer::size: AC 02 gives 0x2C + (2 << 7) = 300.
    std::size_t size()
    {
        std::uint64_t n = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t group = byte();
            n |= std::uint64_t(group & 0x7F) << (7 * i);
            if ((group & 0x80) == 0) {
                // 80 00 would be a second spelling of 0. A lone 00 is the shortest form and stays
                // valid, hence the test on i.
                if (i > 0 && group == 0)
                    throw CodecError("size not in its shortest form");
                // Five groups hold 35 bits, so the fifth can push n past 32 bits: FF FF FF FF 0F
                // is the largest size accepted, and a last byte of 1F fails.
                if (n > 0xFFFFFFFFu)
                    throw CodecError("size too large");
                return static_cast<std::size_t>(n);
            }
        }
        throw CodecError("size longer than 5 bytes");
    }
    // Expects the string tag to be consumed already. The length is checked against the bytes left
    // before anything is allocated, so a short message cannot claim gigabytes.
    std::string stringBody()
    {
        const std::size_t n = size();
        if (n > remaining())
            throw CodecError("string longer than the message");
        std::string text(reinterpret_cast<const char *>(_bytes.data() + _pos), n);
        _pos += n;
        if (!isWellFormedUtf8(text))
            throw CodecError("string is not well-formed UTF-8");
        return text;
    }
    // Reads one tag and its payload, recursing for containers. The depth check bounds the
    // recursion, and with it the stack that a message can use up.
    EncodableValue value(int depth = 0)
    {
        const std::uint8_t tag = byte();
        switch (tag) {
        case tagNull: return {};
        case tagFalse: return false;
        case tagTrue: return true;
        case tagInt32: return fixed<std::int32_t>();
        case tagInt64: return fixed<std::int64_t>();
        case tagDouble: return fixed<double>();
        case tagString: return stringBody();
        case tagList: {
            if (depth >= kMaxNesting)
                throw CodecError("value nests too deep");
            const std::size_t n = size();
            // Every element takes at least one byte: a larger count cannot be real.
            if (n > remaining())
                throw CodecError("list longer than the message");
            EncodableList list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case tagMap: {
            if (depth >= kMaxNesting)
                throw CodecError("value nests too deep");
            const std::size_t n = size();
            // A pair takes at least 3 bytes (key tag, zero size, value tag), so this turns no
            // valid map away; a false count that gets past it runs out of bytes in the loop.
            if (n > remaining() / 2)
                throw CodecError("map longer than the message");
            EncodableMap map;
            for (std::size_t i = 0; i < n; ++i) {
                if (byte() != tagString)
                    throw CodecError("map key is not a string");
                // Key and value are read in separate statements because the evaluation order of
                // function arguments is unspecified, and the key's bytes come first.
                std::string key = stringBody();
                EncodableValue element = value(depth + 1);
                // emplace keeps the existing entry when the key is present, so a repeat is
                // reported here instead of being silently dropped.
                if (!map.emplace(std::move(key), std::move(element)).second)
                    throw CodecError("duplicate map key");
            }
            return map;
        }
        default: throw CodecError("unknown value tag " + std::to_string(tag));
        }
    }
    void expectEnd() const
    {
        if (!atEnd())
            throw CodecError("bytes left over after the message");
    }

private:
    ByteView _bytes;
    std::size_t _pos = 0;
};

} // namespace

MethodReply MethodReply::success(EncodableValue result)
{
    MethodReply reply;
    reply.kind = Kind::success;
    reply.result = std::move(result);
    return reply;
}

MethodReply MethodReply::error(std::string code, std::string message, EncodableValue details)
{
    MethodReply reply;
    reply.kind = Kind::error;
    reply.errorCode = std::move(code);
    reply.errorMessage = std::move(message);
    reply.errorDetails = std::move(details);
    return reply;
}

ByteBuffer encodeMessage(const EncodableValue &value)
{
    Writer writer;
    writer.value(value);
    // bytes is a member, not a local variable, so without std::move the return would copy the
    // buffer.
    return std::move(writer.bytes);
}

EncodableValue decodeMessage(ByteView bytes)
{
    Reader reader(bytes);
    EncodableValue value = reader.value();
    reader.expectEnd();
    return value;
}

ByteBuffer encodeMethodCall(const MethodCall &call)
{
    Writer writer;
    writer.string(call.method);
    writer.value(call.arguments);
    return std::move(writer.bytes);
}

// Both parts are required: a call without arguments still has to carry a null value after the
// name, or reading it fails at the end of the input.
MethodCall decodeMethodCall(ByteView bytes)
{
    Reader reader(bytes);
    if (reader.byte() != tagString)
        throw CodecError("method name is not a string");
    MethodCall call;
    call.method = reader.stringBody();
    call.arguments = reader.value();
    reader.expectEnd();
    return call;
}

// Even a null result gives two bytes, so a success can never be mistaken for the empty
// not-implemented reply.
ByteBuffer encodeSuccessEnvelope(const EncodableValue &result)
{
    Writer writer;
    writer.byte(envelopeSuccess);
    writer.value(result);
    return std::move(writer.bytes);
}

ByteBuffer encodeErrorEnvelope(const std::string &code, const std::string &message, const EncodableValue &details)
{
    Writer writer;
    writer.byte(envelopeError);
    writer.string(code);
    writer.string(message);
    writer.value(details);
    return std::move(writer.bytes);
}

ByteBuffer encodeReply(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::success: return encodeSuccessEnvelope(reply.result);
    case MethodReply::Kind::error: return encodeErrorEnvelope(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case MethodReply::Kind::notImplemented: break;
    }
    // Reached for notImplemented, which is expressed by having no bytes at all.
    return {};
}

MethodReply decodeEnvelope(ByteView bytes)
{
    // Must come before the Reader is used, since reading a kind from empty input would throw.
    if (bytes.empty())
        return MethodReply::notImplemented();
    Reader reader(bytes);
    const std::uint8_t kind = reader.byte();
    if (kind == envelopeSuccess) {
        EncodableValue result = reader.value();
        reader.expectEnd();
        return MethodReply::success(std::move(result));
    }
    if (kind != envelopeError)
        throw CodecError("unknown envelope kind " + std::to_string(kind));
    if (reader.byte() != tagString)
        throw CodecError("error code is not a string");
    std::string code = reader.stringBody();
    // Read as a general value because null is allowed here as well as a string; null ends up as an
    // empty errorMessage, so the two look alike to the caller.
    const EncodableValue message = reader.value();
    if (!message.isNull() && !message.is<std::string>())
        throw CodecError("error message is neither a string nor null");
    EncodableValue details = reader.value();
    reader.expectEnd();
    const auto *text = message.getIf<std::string>();
    return MethodReply::error(std::move(code), text ? *text : std::string(), std::move(details));
}

} // namespace quorvane::engine
