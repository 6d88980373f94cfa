/*
 * Fixes the byte format of encoded values and of the method calls and reply envelopes built from
 * them. Values go through the encoder and back and must keep their type, value and bytes, while a
 * few layouts are compared byte by byte. Malformed input is written out as raw bytes, since the
 * encoder would not produce it, and must end in a CodecError. The nesting limit is tested from
 * both sides: exactly kMaxNesting passes, one level more is refused in either direction.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quorvane::engine;

namespace {

// Takes ints so that numbers and character literals can be mixed in one list. Each value is cut to
// its low eight bits.
ByteBuffer bytes(std::initializer_list<int> values)
{
    ByteBuffer out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The depth counts the innermost empty list as well: 1 gives {} and 3 gives {{{}}}.
EncodableValue nestedLists(int depth)
{
    EncodableValue value = EncodableList {};
    for (int i = 1; i < depth; ++i)
        value = EncodableList {value};
    return value;
}

} // namespace

TEST(StandardCodec, ValuesRoundTripWithTheirTypes)
{
    // Long enough that its size no longer fits in one size byte.
    const std::string longText(300, 'q');
    const EncodableValue cases[] = {
        {},
        true,
        false,
        std::int32_t {0},
        std::int32_t {-1},
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
        std::int64_t {5},
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        0.0,
        -0.0,
        3.25,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        "",
        "Show window",
        "中文 \xF0\x9F\x98\x80",
        longText,
        EncodableList {},
        EncodableList {1, "two", EncodableList {3.0, {}}},
        EncodableMap {},
        EncodableMap {{"menu", EncodableMap {{"items", EncodableList {EncodableMap {{"id", 1}, {"checked", false}}}}}},
            {"", std::int64_t {-7}}},
        nestedLists(kMaxNesting),
    };
    for (const auto &value : cases) {
        const ByteBuffer encoded = encodeMessage(value);
        const EncodableValue decoded = decodeMessage(encoded);
        // Checked apart from the value, so that an int64 5 coming back as an int32 is reported as
        // a change of type.
        EXPECT_EQ(decoded.index(), value.index()) << "type changed";
        EXPECT_EQ(decoded, value);
        // Also catches what equality cannot see: -0.0 equals 0.0 but has different bytes.
        EXPECT_EQ(encodeMessage(decoded), encoded);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so it is compared by its bits instead of in the table above.
    // getIf points into a temporary, so the double is copied out within the same expression.
    const double back = *decodeMessage(encodeMessage(nan)).getIf<double>();
    EXPECT_EQ(std::memcmp(&back, &nan, sizeof nan), 0);
    const double negativeZero = *decodeMessage(encodeMessage(-0.0)).getIf<double>();
    EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(StandardCodec, ByteLayout)
{
    // Map tag, one entry, then the key as a string of size 2, then the int32 tag and 7 with its
    // lowest byte first.
    EXPECT_EQ(encodeMessage(EncodableMap {{"id", 7}}), bytes({0x08, 0x01, 0x06, 0x02, 'i', 'd', 0x03, 7, 0, 0, 0}));
    EXPECT_EQ(encodeMessage(std::int64_t {-2}), bytes({0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(encodeMessage(1.0), bytes({0x05, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(encodeMessage(EncodableList {{}, true, false}), bytes({0x07, 0x03, 0x00, 0x02, 0x01}));
    const ByteBuffer longString = encodeMessage(std::string(200, 'a'));
    // One tag byte, two size bytes and 200 characters. The size is written seven bits at a time,
    // lowest first: 200 is 72 plus 1 * 128, so 72 with the high bit set gives 0xC8, and 0x01
    // follows.
    ASSERT_EQ(longString.size(), 203u);
    EXPECT_EQ(ByteBuffer(longString.begin(), longString.begin() + 3), bytes({0x06, 0xC8, 0x01}));
}

TEST(StandardCodec, MalformedMessagesAreRejected)
{
    struct Case {
        const char *what;
        ByteBuffer input;
    };
    ByteBuffer tooDeep;
    // The <= makes kMaxNesting + 1 lists of one element each, closed by a null below, so that the
    // depth is the only thing wrong with the message.
    for (int i = 0; i <= kMaxNesting; ++i)
        tooDeep.insert(tooDeep.end(), {0x07, 0x01});
    tooDeep.push_back(0x00);
    // Some cases are wrong by a single detail. Size 0x80 0x00 spells zero in two bytes where one
    // would do, and 0x1F as the fifth size byte sets a bit beyond the 32nd. The huge list count
    // claims 4294967295 elements with none following; it must give a CodecError, as a failed
    // allocation would not satisfy the check.
    const Case cases[] = {
        {"empty", {}},
        {"unknown tag", bytes({0x09})},
        {"truncated int32", bytes({0x03, 1, 2})},
        {"truncated double", bytes({0x05, 0, 0, 0})},
        {"bytes left over", bytes({0x00, 0x00})},
        {"invalid UTF-8", bytes({0x06, 0x02, 0xC3, 0x28})},
        {"encoded surrogate", bytes({0x06, 0x03, 0xED, 0xA0, 0x80})},
        {"overlong UTF-8", bytes({0x06, 0x02, 0xC0, 0xAF})},
        {"string past the end", bytes({0x06, 0x05, 'a'})},
        {"size not shortest", bytes({0x06, 0x80, 0x00})},
        {"size over 32 bits", bytes({0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F})},
        {"size over 5 bytes", bytes({0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
        {"list longer than message", bytes({0x07, 0x05, 0x00})},
        {"huge list count", bytes({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {"map key not a string", bytes({0x08, 0x01, 0x03, 1, 0, 0, 0, 0x00})},
        {"duplicate key", bytes({0x08, 0x02, 0x06, 0x01, 'a', 0x00, 0x06, 0x01, 'a', 0x01})},
        {"map value missing", bytes({0x08, 0x01, 0x06, 0x01, 'a'})},
        {"nesting too deep", tooDeep},
    };
    for (const auto &c : cases)
        EXPECT_THROW(decodeMessage(c.input), CodecError) << c.what;
}

TEST(StandardCodec, EncoderRefusesWhatNoDecoderWouldAccept)
{
    // 0xFF occurs nowhere in UTF-8, and the key below ends after the first byte of a two-byte
    // character. Map keys are checked like any other string.
    EXPECT_THROW(encodeMessage(std::string("\xFF")), CodecError);
    EXPECT_THROW(encodeMessage(EncodableMap {{"\xC3", 1}}), CodecError);
    EXPECT_THROW(encodeMessage(nestedLists(kMaxNesting + 1)), CodecError);
}

TEST(MethodCodec, CallsAndEnvelopesRoundTrip)
{
    const MethodCall call {"setIcon", EncodableMap {{"iconPath", "/tmp/a.png"}}};
    const MethodCall decoded = decodeMethodCall(encodeMethodCall(call));
    EXPECT_EQ(decoded.method, "setIcon");
    EXPECT_EQ(decoded.arguments, call.arguments);
    // A call without arguments carries an encoded null. Leaving the value out altogether is
    // malformed, as the next test shows.
    EXPECT_EQ(decodeMethodCall(encodeMethodCall({"destroy", {}})).arguments, EncodableValue());

    const MethodReply success = decodeEnvelope(encodeSuccessEnvelope(true));
    EXPECT_EQ(success.kind, MethodReply::Kind::success);
    EXPECT_EQ(success.result, EncodableValue(true));

    const MethodReply error = decodeEnvelope(encodeErrorEnvelope("ICON_LOAD_FAILED", "Failed", EncodableList {1}));
    EXPECT_EQ(error.kind, MethodReply::Kind::error);
    EXPECT_EQ(error.errorCode, "ICON_LOAD_FAILED");
    EXPECT_EQ(error.errorMessage, "Failed");
    EXPECT_EQ(error.errorDetails, EncodableValue(EncodableList {1}));

    // An empty reply is a valid answer meaning not implemented, whereas an empty method call is an
    // error.
    EXPECT_EQ(decodeEnvelope({}).kind, MethodReply::Kind::notImplemented);
    EXPECT_TRUE(encodeReply(MethodReply::notImplemented()).empty());
    // An error without a message (null) is accepted.
    const MethodReply bare = decodeEnvelope(bytes({0x01, 0x06, 0x01, 'E', 0x00, 0x00}));
    // The bytes are the error kind, the code "E", then null for the message and null for the
    // details. The null message is read as an empty string.
    EXPECT_EQ(bare.errorCode, "E");
    EXPECT_EQ(bare.errorMessage, "");
}

TEST(MethodCodec, MalformedCallsAndEnvelopesAreRejected)
{
    EXPECT_THROW(decodeMethodCall({}), CodecError);
    EXPECT_THROW(decodeMethodCall(bytes({0x03, 1, 0, 0, 0, 0x00})), CodecError); // name not a string
    EXPECT_THROW(decodeMethodCall(bytes({0x06, 0x01, 'a'})), CodecError); // no arguments
    // Name and null arguments are complete here; the last byte is left over.
    EXPECT_THROW(decodeMethodCall(bytes({0x06, 0x01, 'a', 0x00, 0x00})), CodecError);
    EXPECT_THROW(decodeEnvelope(bytes({0x02, 0x00})), CodecError); // unknown kind
    EXPECT_THROW(decodeEnvelope(bytes({0x00})), CodecError); // no result
    EXPECT_THROW(decodeEnvelope(bytes({0x00, 0x00, 0x00})), CodecError); // left over
    EXPECT_THROW(decodeEnvelope(bytes({0x01, 0x00, 0x00, 0x00})), CodecError); // code not a string
    EXPECT_THROW(decodeEnvelope(bytes({0x01, 0x06, 0x00, 0x02, 0x00})), CodecError); // message a bool
}
