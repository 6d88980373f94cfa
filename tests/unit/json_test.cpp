/*
 * Pins down how JSON text and values turn into each other: the indented and compact writers, a
 * parser that refuses malformed or too deeply nested text, the conversion of numbers to 64-bit
 * integers, and the readers that fetch one member by key. Bad input has to surface as a
 * FormatException throughout. The tests share no state, so they can run in any order.
 */
#include "utils/json.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(Json, FileAndCompactForms)
{
    Json value = Json::object();
    value["log"] = {{"level", "info"}};
    value["inbounds"] = Json::array({Json {{"type", "mixed"}, {"listen_port", 7890}}});
    value["name"] = "中文";
    value["empty"] = Json::object();
    EXPECT_EQ(toFileJson(value),
        "{\n"
        "  \"log\": {\n"
        "    \"level\": \"info\"\n"
        "  },\n"
        "  \"inbounds\": [\n"
        "    {\n"
        "      \"type\": \"mixed\",\n"
        "      \"listen_port\": 7890\n"
        "    }\n"
        "  ],\n"
        "  \"name\": \"中文\",\n"
        "  \"empty\": {}\n"
        "}");
    EXPECT_EQ(toCompactJson(value),
        R"({"log":{"level":"info"},"inbounds":[{"type":"mixed","listen_port":7890}],"name":"中文","empty":{}})");
}

TEST(Json, ParseKeepsMemberOrderAndRejectsBadInput)
{
    EXPECT_EQ(toCompactJson(parseJson(std::string_view(R"({"z":1,"a":2,"m":3})"))), R"({"z":1,"a":2,"m":3})");
    // In turn: an unclosed object, empty text, a byte that is invalid UTF-8 inside a string, text
    // after a complete value, and a two-byte UTF-8 lead (c3) followed by a plain character.
    for (std::string_view bad : {std::string_view("{"), std::string_view(""), std::string_view("{\"a\":\"\xff\"}"),
             std::string_view("{\"a\":1} x"), std::string_view("\xc3\x28")}) {
        EXPECT_THROW(parseJson(bad), FormatException) << bad;
    }
}

TEST(Json, NestingIsBounded)
{
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseJson(nested(maxJsonNesting)));
    EXPECT_THROW(parseJson(nested(maxJsonNesting + 1)), FormatException);
    // Far past the limit, the parser must still answer with an exception instead of running out of
    // stack.
    EXPECT_THROW(parseJson(std::string(200000, '[')), FormatException);
    // Brackets inside strings, escaped quotes included, do not count.
    EXPECT_NO_THROW(parseJson(R"(["[[[[\"[[[[",)" + nested(maxJsonNesting - 1) + "]"));
}

TEST(Json, NumbersToIntegersCutTheFractionOff)
{
    EXPECT_EQ(jsonToInt(Json(12.7)), 12);
    EXPECT_EQ(jsonToInt(Json(-12.7)), -12);
    EXPECT_EQ(jsonToInt(Json(7890)), 7890);
    // Values above the 64-bit signed range are clamped to its maximum, not wrapped: 2^64-1 would
    // otherwise turn into -1.
    EXPECT_EQ(jsonToInt(Json(1e300)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(jsonToInt(Json(18446744073709551615ULL)), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(jsonToInt(Json("7890")), FormatException);
}

TEST(Json, TypedReadersNameTheKeyAndType)
{
    const Json object = parseJson(std::string_view(R"({"port":"7890","on":true,"gone":null,"n":3.9})"));
    EXPECT_EQ(optBool(object, "on"), true);
    // A null member and an absent one both read as no value; only a present value of the wrong
    // type throws.
    EXPECT_EQ(optString(object, "gone"), std::nullopt);
    EXPECT_EQ(optString(object, "missing"), std::nullopt);
    EXPECT_EQ(optInt(object, "n"), 3);
    try {
        optInt(object, "port");
        FAIL();
    } catch (const FormatException &e) {
        EXPECT_EQ(e.message(), u"Expected a number for \"port\", got string"_s);
    }
    EXPECT_THROW(readString(object, "missing"), FormatException);
    EXPECT_THROW(readObject(object, "on"), FormatException);
    EXPECT_THROW(optString(Json::array(), "x"), FormatException);
}
