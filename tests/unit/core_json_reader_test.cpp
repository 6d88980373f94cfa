// The core's reading of large JSON texts: the fast reader gives the generic parser's value, and
// leaves to it what it refuses.
#include "refcore/json_line_reader.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvane::refcore;

namespace {

// `text` grown past the fast reader's threshold with a padding member, as a request of many
// megabytes carries its content.
std::string large(const std::string &members)
{
    return "{" + members + ", \"pad\": \"" + std::string(fastJsonBytes, 'x') + "\"}";
}

} // namespace

TEST(CoreJsonReader, FastReadingGivesTheGenericValue)
{
    const char *cases[] = {
        R"("a": 1, "a": {"b": [1, -2, 3.5, 1e3, true, false, null]}, "c": 2)", // a repeated member
        R"("big": 18446744073709551615, "neg": -9223372036854775808, "zero": -0, "small": 0.1)",
        R"("text": "\"\\\/\b\f\n\r\t\u00e9 节点 ✓", "empty": "", "nested": [[[{}]], []])",
    };
    for (const char *members : cases) {
        SCOPED_TRACE(members);
        const std::string text = large(members);
        const std::optional<Json> fast = readJsonFast(text);
        ASSERT_TRUE(fast);
        const Json generic = Json::parse(text);
        EXPECT_EQ(*fast, generic);
        EXPECT_EQ(fast->dump(), generic.dump());
        EXPECT_EQ(readJson(text).dump(), generic.dump());
    }
    // Integers keep the generic parser's kinds.
    const Json numbers = readJson(large(R"("u": 5, "i": -5, "d": 5.0)"));
    EXPECT_TRUE(numbers["u"].is_number_unsigned());
    EXPECT_TRUE(numbers["i"].is_number_integer() && !numbers["i"].is_number_unsigned());
    EXPECT_TRUE(numbers["d"].is_number_float());
}

TEST(CoreJsonReader, WhatTheFastReaderLeavesIsReadOrRefusedByTheGenericParser)
{
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {large(R"("pair": "\ud83d\ude00")"), true}, // surrogate escapes: always the generic parser
        {large(R"("lone": "\ud800")"), false},
        {large(R"("bad": "\ud800\u0041")"), false},
        {large(R"("huge": 1e400)"), false},
        {large(R"("beyond": 18446744073709551616)"), true}, // a float to the generic parser
        {large(R"("bad": "caf)"
               "\xe9"
               R"(")"),
            false}, // not UTF-8
        {large(R"("overlong": ")"
               "\xc0\xaf"
               R"(")"),
            false},
        {large(R"("ctl": ")"
               "\x01"
               R"(")"),
            false},
        {large(R"("trailing": 1)") + " x", false},
        {large(R"("comma": 1,)"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::optional<Json> fast = readJsonFast(c.text);
        if (!c.valid) {
            EXPECT_FALSE(fast);
            EXPECT_THROW(readJson(c.text), Json::exception);
            continue;
        }
        const Json generic = Json::parse(c.text);
        if (fast) {
            EXPECT_EQ(fast->dump(), generic.dump());
        }
        EXPECT_EQ(readJson(c.text).dump(), generic.dump());
    }
}
