// The core's group and delay answers, and the version answer, parsed into records.
#include "core/ipc_worker.h"
#include "domain/proxy_group.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <simdjson.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

TEST(ProxyGroupTest, ParsesGroupsMembersAndDelays)
{
    // "hk" is a member of both groups, with 120.9 in the first and -1 in the second, to show which
    // value remains. "jp" has no delay and "us" has null; neither may leave an entry in the delay
    // table.
    const Json answer = Json::parse(R"([
      {"tag":"Proxy","type":"selector","selectable":true,"selected":"hk",
       "items":[{"tag":"hk","type":"vmess","delay":120.9},{"tag":"jp","type":"trojan"},{"tag":"Auto","type":"urltest","delay":0}]},
      {"tag":"Auto","type":"urltest","items":[{"tag":"hk","type":"vmess","delay":-1},{"tag":"us","delay":null}]},
      {"tag":"Empty"}
    ])");
    const ProxiesSnapshot snapshot = parseProxiesJson(answer);
    ASSERT_EQ(snapshot.groups.size(), 3);
    EXPECT_EQ(snapshot.groups[0],
        (ProxyGroup {u"Proxy"_s, u"selector"_s, true, u"hk"_s,
            {{u"hk"_s, u"vmess"_s}, {u"jp"_s, u"trojan"_s}, {u"Auto"_s, u"urltest"_s}}}));
    // Absent texts give "", absent "selectable" false, absent "items" no members.
    EXPECT_EQ(snapshot.groups[1],
        (ProxyGroup {u"Auto"_s, u"urltest"_s, false, u""_s, {{u"hk"_s, u"vmess"_s}, {u"us"_s, u""_s}}}));
    EXPECT_EQ(snapshot.groups[2], (ProxyGroup {u"Empty"_s, u""_s, false, u""_s, {}}));
    // Truncated, 0 and negative kept, the later group wins for "hk".
    EXPECT_EQ(snapshot.delays, (ProxyDelays {{u"Auto"_s, 0}, {u"hk"_s, -1}}));
}

TEST(ProxyGroupTest, AnswersThatAreNotListsGiveNothingAndWrongKindsFail)
{
    // A lone object is not taken as a list of one group. It gives an empty snapshot without an
    // error, just as null, a text and an empty list do.
    for (const char *text : {R"({"tag":"g"})", "null", "\"x\"", "[]"}) {
        const ProxiesSnapshot snapshot = parseProxiesJson(Json::parse(text));
        EXPECT_TRUE(snapshot.groups.isEmpty()) << text;
        EXPECT_TRUE(snapshot.delays.isEmpty()) << text;
    }
    // Once the answer is a list, a wrong kind at any depth throws, so the caller gets no partial
    // snapshot. An absent field is fine, but a delay written as the text "5" is not converted.
    for (const char *text : {R"([1])", R"([{"tag":5}])", R"([{"selectable":"yes"}])", R"([{"items":{}}])",
             R"([{"items":[1]}])", R"([{"items":[{"tag":"a","delay":"5"}]}])", R"([{"items":[{"type":[]}]}])"}) {
        EXPECT_THROW(parseProxiesJson(Json::parse(text)), FormatException) << text;
    }
}

// The reader of simdjson's parse (large answers) gives the same records, and the same errors,
// as the reader of the generic tree.
TEST(ProxyGroupTest, BothReadersAgree)
{
    // Beyond the answers used above, these cover a repeated key, escapes with a surrogate pair,
    // and delays outside the 64-bit range such as 1e300 and 2^64 - 1. What those delays turn into
    // is not fixed here, only that both readers agree. The case with a bad delay followed by a bad
    // tag makes both readers stop at the same first error.
    const char *cases[] = {
        R"([{"tag":"Proxy","type":"selector","selectable":true,"selected":"hk","items":[{"tag":"hk","type":"vmess","delay":120.9},{"tag":"jp","type":"trojan"},{"tag":"Auto","type":"urltest","delay":0}]},{"tag":"Auto","type":"urltest","items":[{"tag":"hk","type":"vmess","delay":-1},{"tag":"us","delay":null}]},{"tag":"Empty"}])",
        R"([{"tag":"香港 \u00e9\ud83d\ude00","tag":"last wins","selected":null,"items":[{"tag":"a","delay":1e300},{"tag":"b","delay":-1e300},{"tag":"c","delay":18446744073709551615},{"tag":"d","delay":-9223372036854775808}]}])",
        R"({"tag":"g"})",
        "null",
        "[]",
        R"([1])",
        R"([{"tag":5}])",
        R"([{"selectable":"yes"}])",
        R"([{"items":{}}])",
        R"([{"items":[1]}])",
        R"([{"items":[{"tag":"a","delay":"5"}]}])",
        R"([{"items":[{"type":[]}]}])",
        R"([{"items":[{"tag":"a","delay":"5"},{"tag":7}]}])",
        R"([{"tag":"x","extra":{"deep":[1,2,{"a":null}]}}])",
    };
    // The parser owns the document that its elements point into, and the next parse replaces it.
    // Each element is therefore turned into records before the loop moves on.
    simdjson::dom::parser parser;
    for (const char *text : cases) {
        std::optional<ProxiesSnapshot> fromTree, fromElement;
        QString treeError, elementError;
        try {
            fromTree = parseProxiesJson(Json::parse(text));
        } catch (const FormatException &error) {
            treeError = error.message();
        }
        try {
            // simdjson reads in blocks and may look past the end of the text, so the input is
            // copied into a buffer with the spare bytes it needs.
            const simdjson::padded_string padded {std::string(text)};
            fromElement = parseProxiesElement(parser.parse(padded).value());
        } catch (const FormatException &error) {
            elementError = error.message();
        }
        // Both messages stay empty when neither reader throws, so this also holds for the good
        // answers.
        EXPECT_EQ(elementError, treeError) << text;
        ASSERT_EQ(fromElement.has_value(), fromTree.has_value()) << text;
        // The assertion above has made sure that either both snapshots exist or neither does, so
        // fromElement can be read here as well.
        if (fromTree) {
            EXPECT_EQ(fromElement->groups, fromTree->groups) << text;
            EXPECT_EQ(fromElement->delays, fromTree->delays) << text;
        }
    }
}

TEST(ProxyGroupTest, GroupDelayAnswers)
{
    // Delays are cut toward zero, not rounded, so 12.7 gives 12. Zero and negative values are kept
    // as they are.
    EXPECT_EQ(parseGroupDelayJson(Json::parse(R"({"a":12.7,"b":-1,"c":0})")),
        (ProxyDelays {{u"a"_s, 12}, {u"b"_s, -1}, {u"c"_s, 0}}));
    EXPECT_TRUE(parseGroupDelayJson(Json::parse("[1,2]")).isEmpty());
    EXPECT_TRUE(parseGroupDelayJson(Json()).isEmpty());
    // One bad value fails the whole answer, and the valid entry for "a" is not returned either.
    EXPECT_THROW(parseGroupDelayJson(Json::parse(R"({"a":1,"b":"slow"})")), FormatException);
}

TEST(ProxyGroupTest, VersionAnswers)
{
    // The raw literals keep their backslashes, so the first answer is a JSON text whose content is
    // itself parsed for "version". If that yields no version text, the content comes back
    // unchanged. An answer that is not a text gives its own "version" or is written out as compact
    // JSON, except null, which gives an empty text.
    const std::pair<const char *, QString> cases[] = {
        {R"("{\"version\":\"1.9.3\"}")", u"1.9.3"_s}, // a text holding an object with "version"
        {R"("sing-box 1.9.3")", u"sing-box 1.9.3"_s}, // a text that is not JSON
        {R"("{\"name\":\"core\"}")", u"{\"name\":\"core\"}"_s}, // JSON without "version"
        {R"("{\"version\":7}")", u"{\"version\":7}"_s}, // "version" not a text
        {R"("[1]")", u"[1]"_s},
        {R"({"version":"2.0","go":"1.22"})", u"2.0"_s},
        {R"({"go":"1.22"})", u"{\"go\":\"1.22\"}"_s},
        {"null", u""_s},
        {"3", u"3"_s},
        {"true", u"true"_s},
    };
    for (const auto &[answer, expected] : cases)
        EXPECT_EQ(parseVersionJson(Json::parse(answer)), expected) << answer;
}

} // namespace
