// The merge of the user's core settings into a profile, case by case on small profiles; member
// order is checked on the compact text.
#include "services/core_config_merge.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

// One row of the table. The name becomes part of the test name, so it must be unique and use only
// letters, digits and underscores.
struct MergeCase {
    const char *name;
    std::string profile;
    SingboxConfig config;
    TunStack stack;
    std::string expected;
};

// Nothing set: the merge only drops local listeners and the Clash API.
const SingboxConfig none {};

// Returns its argument unchanged. It gives the designated initialisers in the table a named type,
// so a row lists only the settings it changes.
SingboxConfig with(SingboxConfig changes)
{
    return changes;
}

// Both entries are local listeners, so the array ends up empty and the whole inbounds member
// disappears.
const std::string listeners = R"({"inbounds":[{"type":"tun","tag":"t"},{"type":"socks","tag":"s"}],"outbounds":[]})";

// Inbounds of the types tun, socks, mixed, http, redirect and tproxy are dropped, as are entries
// that are not objects. A direct inbound stays, and so does one whose type is absent or not a
// string. The generated entries follow the kept ones, mixed before tun. An existing inbounds
// member keeps its place in the profile, and a new one goes after the members already there. The
// mixed inbound appears when either portEnabled or systemProxy is true.
std::vector<MergeCase> mergeCases()
{
    return {
        {"LocalListenersOnlyRemovesInbounds", listeners, none, TunStack::mixed, R"({"outbounds":[]})"},
        {"EveryLocalListenerTypeAndNonObjectsDropped",
            R"({"inbounds":[{"type":"mixed"},{"type":"http"},{"type":"redirect"},{"type":"tproxy"},3,"x",{"type":"direct","tag":"d"},{"tag":"untyped"},{"type":7}]})",
            none, TunStack::mixed, R"({"inbounds":[{"type":"direct","tag":"d"},{"tag":"untyped"},{"type":7}]})"},
        {"KeptInboundFirstThenMixedInPlace",
            R"({"log":{},"inbounds":[{"type":"direct","tag":"d"},{"type":"mixed"}],"route":{}})",
            with({.mixedPort = 1080, .allowLan = true, .portEnabled = true}), TunStack::mixed,
            R"({"log":{},"inbounds":[{"type":"direct","tag":"d"},{"type":"mixed","tag":"mixed-in","listen":"0.0.0.0","listen_port":1080}],"route":{}})"},
        {"SystemProxyAloneAddsMixedWithSetSystemProxy", R"({"outbounds":[]})",
            with({.portEnabled = false, .systemProxy = true}), TunStack::mixed,
            R"({"outbounds":[],"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":7890,"set_system_proxy":true}]})"},
        {"TunWithoutIpv6HasOneAddress", R"({})", with({.tun = TunConfig {.enable = true}}), TunStack::gvisor,
            R"({"inbounds":[{"type":"tun","tag":"tun-in","auto_route":true,"strict_route":true,"stack":"gvisor","route_exclude_address":["10.0.0.0/8","172.16.0.0/12","192.168.0.0/16"],"address":["172.18.0.1/30"]}]})"},
        {"TunWithIpv6FalseHasOneAddressAndIpv4Only", R"({})", with({.ipv6 = false, .tun = TunConfig {.enable = true}}),
            TunStack::system,
            R"({"inbounds":[{"type":"tun","tag":"tun-in","auto_route":true,"strict_route":true,"stack":"system","route_exclude_address":["10.0.0.0/8","172.16.0.0/12","192.168.0.0/16"],"address":["172.18.0.1/30"]}],"dns":{"strategy":"ipv4_only"}})"},
        {"MixedThenTunWithIpv6TwoAddresses", R"({"dns":{"servers":[],"strategy":"x"}})",
            with({.allowLan = true, .ipv6 = true, .tun = TunConfig {.enable = true}, .portEnabled = true}),
            TunStack::mixed,
            R"({"dns":{"servers":[],"strategy":"prefer_ipv6"},"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"0.0.0.0","listen_port":7890},{"type":"tun","tag":"tun-in","auto_route":true,"strict_route":true,"stack":"mixed","route_exclude_address":["10.0.0.0/8","172.16.0.0/12","192.168.0.0/16"],"address":["172.18.0.1/30","fdfe:dcba:9876::1/126"]}]})"},
        {"TunSetButOffAddsNothing", R"({"a":1})", with({.tun = TunConfig {.enable = false}}), TunStack::mixed,
            R"({"a":1})"},
        {"LogLevelReplacedInPlaceOtherMembersKept", R"({"log":{"level":"trace","timestamp":true},"z":0})",
            with({.logLevel = LogLevel::warning}), TunStack::mixed,
            R"({"log":{"level":"warn","timestamp":true},"z":0})"},
        {"LogLevelCreatesLogAtTheEnd", R"({"z":0})", with({.logLevel = LogLevel::debug}), TunStack::mixed,
            R"({"z":0,"log":{"level":"debug"}})"},
        {"UnsetLevelLeavesProfileLevel", R"({"log":{"level":"trace"}})", none, TunStack::mixed,
            R"({"log":{"level":"trace"}})"},
        {"ClashApiRemovedOtherExperimentalKept",
            R"({"experimental":{"clash_api":{"external_controller":"0.0.0.0:1"},"cache_file":{"enabled":true}}})",
            with({.externalController = false}), TunStack::mixed,
            R"({"experimental":{"cache_file":{"enabled":true}}})"},
        {"EmptiedExperimentalRemoved", R"({"experimental":{"clash_api":{}},"b":2})", none, TunStack::mixed,
            R"({"b":2})"},
        {"ClashApiWithoutModeKeepsDefaultMode",
            R"({"experimental":{"clash_api":{"default_mode":"Direct","secret":"s","external_controller":"x"}}})",
            with({.externalController = true}), TunStack::mixed,
            R"({"experimental":{"clash_api":{"default_mode":"Direct","secret":"s","external_controller":"127.0.0.1:9090"}}})"},
        {"ClashApiCreatedWithAddressAndMode", R"({"a":1})",
            with({.mode = Mode::global, .externalController = true, .externalControllerAddr = u"127.0.0.1:1"_s}),
            TunStack::mixed,
            R"({"a":1,"experimental":{"clash_api":{"external_controller":"127.0.0.1:1","default_mode":"Global"}}})"},
        {"Ipv6UnsetLeavesDns", R"({"dns":{"strategy":"prefer_ipv4"}})", none, TunStack::mixed,
            R"({"dns":{"strategy":"prefer_ipv4"}})"},
        {"Ipv6TrueCreatesDns", R"({})", with({.ipv6 = true}), TunStack::mixed, R"({"dns":{"strategy":"prefer_ipv6"}})"},
        {"PrettyInputComesOutCompactAndUnicodeKept",
            "{\n  \"outbounds\": [ { \"tag\": \"\xe9\xa6\x99\xe6\xb8\xaf\", \"type\": \"direct\" } ],\n  \"route\": { "
            "\"final\": \"x\" }\n}",
            none, TunStack::mixed,
            "{\"outbounds\":[{\"tag\":\"\xe9\xa6\x99\xe6\xb8\xaf\",\"type\":\"direct\"}],\"route\":{\"final\":\"x\"}}"},
        {"RepeatedMembersCountOnceWithTheLastValueInTheFirstPlace",
            R"({"a":1,"log":{"level":"x"},"b":0,"a":2,"log":{"level":"y","t":1}})", with({.logLevel = LogLevel::info}),
            TunStack::mixed, R"({"a":2,"log":{"level":"info","t":1},"b":0})"},
        {"EscapedMemberNameIsRecognised", R"({"inb\u006funds":[{"type":"socks"}],"x":"\u00e9"})", none, TunStack::mixed,
            R"({"x":"\u00e9"})"},
        {"TinyAndLongNumbersPassAsWritten", R"({"a":[1e-400,0.0e999,123456789012345678901234567890,1.5e308]})", none,
            TunStack::mixed, R"({"a":[1e-400,0.0e999,123456789012345678901234567890,1.5e308]})"},
        {"ByteOrderMarkSkipped", "\xEF\xBB\xBF {\"a\": [1, 2.50, -0, 1e3]}", none, TunStack::mixed,
            R"({"a":[1,2.50,-0,1e3]})"},
    };
}

class MergeTable : public ::testing::TestWithParam<MergeCase> { };

TEST_P(MergeTable, GivesTheExpectedCompactText)
{
    const MergeCase &c = GetParam();
    // The texts are compared exactly, so a member that moves or a number that is reformatted fails
    // even where the JSON means the same.
    EXPECT_EQ(mergeProfileConfig(c.profile, c.config, c.stack), c.expected);
}

// Naming each instance after its row lets a single case be picked with a test filter and makes a
// failure readable.
INSTANTIATE_TEST_SUITE_P(Merge, MergeTable, ::testing::ValuesIn(mergeCases()),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

TEST(MergeFailures, WrongTypesAndBadTextFail)
{
    // These three settings make the merge visit log, dns and experimental. Without them a wrong
    // type in those members would pass unnoticed, as the last checks of this test show.
    const SingboxConfig all {.logLevel = LogLevel::info, .ipv6 = true, .externalController = true};
    // The rows mix broken syntax, invalid UTF-8, lone surrogates, wrong member types and excess
    // nesting. The number rows go by magnitude, not by the written exponent: -0.00002e313 is
    // -2e308, beyond the largest double of about 1.8e308, and 310 nines come close to 1e310.
    // Values too small for a double, such as 1e-400, are accepted in the table above.
    const std::vector<std::string> bad {
        "",
        "not json",
        "[]",
        "\"text\"",
        R"({"inbounds":{}})",
        R"({"log":[]})",
        R"({"experimental":"x"})",
        R"({"experimental":{"clash_api":1}})",
        R"({"dns":true})",
        "{\"a\":\"\xff\"}",
        std::string(maxProfileNesting + 1, '[') + std::string(maxProfileNesting + 1, ']'),
        R"({"a":01})",
        R"({"a":1.})",
        R"({"a":1,})",
        R"({"a":tru})",
        R"({"a":1)",
        R"({'a':1})",
        "{} x",
        "{\"a\":\"\t\"}",
        R"({"a":"\ud800"})",
        R"({"a":"\udc00\ud800"})",
        R"({"a":"\x"})",
        "{\"a\":\"\xed\xa0\x80\"}", // a surrogate in UTF-8
        "{\"a\":\"\xc0\xaf\"}", // overlong
        "{\"a\":\"\xf4\x90\x80\x80\"}", // above U+10FFFF
        R"({"a":1.5e309})",
        R"({"a":-0.00002e313})",
        "{\"a\":" + std::string(310, '9') + "}",
    };
    // Syntax errors and wrong types give the same exception type, so a caller needs only one
    // handler.
    for (const std::string &profile : bad)
        EXPECT_THROW(mergeProfileConfig(profile, all, TunStack::mixed), FormatException) << profile;
    // Without those settings the members are not looked at, except the inbounds.
    EXPECT_EQ(mergeProfileConfig(R"({"log":[],"dns":true})", none, TunStack::mixed), R"({"log":[],"dns":true})");
    // The inbounds are examined whatever the settings are, because local listeners are always
    // dropped, so a wrong type there fails even with nothing set.
    EXPECT_THROW(mergeProfileConfig(R"({"inbounds":"x"})", none, TunStack::mixed), FormatException);
}

// The object is one level and the arrays add maxProfileNesting - 1, which lands exactly on the
// limit; one level more is refused in the test above. The string also holds an escaped quote, so a
// scanner that took it for the end of the string would count the brackets after it.
TEST(MergeFailures, NestingUpToTheLimitIsAccepted)
{
    // Brackets inside strings do not count.
    const std::string deep = "{\"a\":\"[[[[\\\"[[\",\"b\":" + std::string(maxProfileNesting - 1, '[')
        + std::string(maxProfileNesting - 1, ']') + "}";
    // The input is already compact and has nothing to drop, so it must come back byte for byte.
    EXPECT_EQ(mergeProfileConfig(deep, none, TunStack::mixed), deep);
}

} // namespace
