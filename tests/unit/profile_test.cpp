/*
 * Checks how profiles are stored and read: their JSON form, the times in it, the traffic figures
 * from a subscription header, and the names that may become paths or be shown. Text goes through
 * parseJson into Profile::fromJson, and toJson brings it back, so a round trip can be compared as
 * text. Bad JSON members surface as a FormatException, while the time and path functions return an
 * empty optional. The header parser is more lenient and leaves just the unreadable field unset.
 */
#include "domain/profile.h"
#include "domain/subscription_info.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

Json json(std::string_view text)
{
    return parseJson(text);
}

// Builds a wall-clock time without a zone, so the expected texts are the same on every machine.
// The sum has microsecond precision.
LocalDateTime at(int y, unsigned m, unsigned d, int h, int min, int s, long long micros = 0)
{
    return local_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s) + microseconds(micros);
}

// Success returns a text that equals none of the expected messages, so a read that should have
// failed shows up as a mismatch.
QString readError(const Json &object)
{
    try {
        Profile::fromJson(object);
    } catch (const FormatException &e) {
        return e.message();
    }
    return u"(no error)"_s;
}

} // namespace

TEST(Profile, JsonFormKeepsMemberOrderAndWritesUnsetAsNull)
{
    Profile file {u"local_1700000000000.json"_s, u"Local"_s, ProfileType::file, at(2024, 5, 1, 8, 30, 15), {}, 0, {}};
    EXPECT_EQ(toCompactJson(file.toJson()),
        R"({"file":"local_1700000000000.json","name":"Local","type":"file","time":"2024-05-01T08:30:15.000",)"
        R"("url":null,"interval":0,"userinfo":null})");

    // The microseconds force six decimals, where the whole second above was written with three. In
    // userinfo an upload of 0 stays 0 and only the unset total becomes null.
    Profile sub {u"1700000000000.json"_s, u"订阅"_s, ProfileType::url, at(2024, 5, 1, 8, 30, 15, 123456),
        u"https://example.test/sub"_s, 24, SubscriptionInfo {0, 2048, std::nullopt, 1000}};
    const std::string text = toCompactJson(sub.toJson());
    EXPECT_EQ(text,
        R"({"file":"1700000000000.json","name":"订阅","type":"url","time":"2024-05-01T08:30:15.123456",)"
        R"("url":"https://example.test/sub","interval":24,)"
        R"("userinfo":{"upload":0,"download":2048,"total":null,"expire":1000}})");

    const Profile back = Profile::fromJson(json(text));
    EXPECT_EQ(toCompactJson(back.toJson()), text);
    EXPECT_EQ(back.time, sub.time);
}

TEST(Profile, TimeTextForms)
{
    struct Case {
        const char *text;
        const char *written; // nullptr: cannot be read
    };
    // Surplus digits are cut, not rounded: .1234567 ends as .123456. A missing time of day or
    // seconds reads as zero, and the compact form and a decimal comma are accepted. February 29 is
    // valid in 2024 but not in 2023; hour 24, a bare trailing point and full-width digits are
    // refused.
    const Case cases[] = {
        {"2024-05-01T08:30:15.000", "2024-05-01T08:30:15.000"},
        {"2024-05-01T08:30:15.120", "2024-05-01T08:30:15.120"},
        {"2024-05-01T08:30:15.000001", "2024-05-01T08:30:15.000001"},
        {"2024-05-01T08:30:15.1234567", "2024-05-01T08:30:15.123456"},
        {"2024-05-01 08:30", "2024-05-01T08:30:00.000"},
        {"2024-05-01", "2024-05-01T00:00:00.000"},
        {"20240501T083015", "2024-05-01T08:30:15.000"},
        {"2024-02-29T23:59:59,5", "2024-02-29T23:59:59.500"},
        {"yesterday", nullptr},
        {"", nullptr},
        {"2024-13-01T00:00:00", nullptr},
        {"2023-02-29T00:00:00", nullptr},
        {"2024-05-01T24:00:00", nullptr},
        {"2024-05-01T08:30:15.", nullptr},
        {"2024-05-01T08:30:15+25:00", nullptr},
        {"２０２４-05-01", nullptr},
    };
    for (const Case &c : cases) {
        const auto parsed = parseLocalDateTime(QString::fromUtf8(c.text));
        if (!c.written) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(formatLocalDateTime(*parsed), QString::fromUtf8(c.written)) << c.text;
    }
}

TEST(Profile, TimeWithAZoneBecomesLocalTime)
{
    // The three texts name one instant: 20:00 at +08:00 and 07:00 at -05:00 are both 12:00 UTC.
    // Comparing in local time keeps the test independent of the machine's zone.
    const QDateTime utcNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    for (const char *text : {"2024-03-01T12:00:00Z", "2024-03-01T20:00:00+08:00", "2024-03-01T07:00:00-0500"}) {
        const auto parsed = parseLocalDateTime(QString::fromUtf8(text));
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(toQDateTime(*parsed), utcNoon.toLocalTime()) << text;
    }
}

TEST(Profile, ReadingRules)
{
    const Profile profile = Profile::fromJson(
        json(R"({"file":"a.json","name":"A","type":"url","time":"2024-05-01T08:30:15.000","interval":12.7})"));
    // The fraction is cut, so 12.7 gives 12 and not 13; a missing interval gives 0.
    EXPECT_EQ(profile.interval, 12);
    EXPECT_EQ(profile.url, std::nullopt);
    EXPECT_FALSE(profile.userinfo);
    EXPECT_EQ(Profile::fromJson(json(R"({"file":"a","name":"A","type":"file","time":"2024-05-01"})")).interval, 0);

    // A missing type and a null one give the same message, while a wrong value is quoted as it
    // stands. Case counts, so URL is not url. An optional member may be absent, but one of the
    // wrong type still fails the whole profile.
    const std::pair<const char *, QString> failures[] = {
        {R"({"file":"a","name":"A","time":"2024-05-01"})", u"A value must be provided. Supported values: url, file"_s},
        {R"({"file":"a","name":"A","type":null,"time":"2024-05-01"})",
            u"A value must be provided. Supported values: url, file"_s},
        {R"({"file":"a","name":"A","type":"URL","time":"2024-05-01"})",
            u"`URL` is not one of the supported values: url, file"_s},
        {R"({"file":"a","name":"A","type":1,"time":"2024-05-01"})",
            u"`1` is not one of the supported values: url, file"_s},
        {R"({"file":"a","name":"A","type":"file","time":"later"})", u"Invalid date format: later"_s},
        {R"({"name":"A","type":"file","time":"2024-05-01"})", u"Missing string \"file\""_s},
        {R"({"file":"a","name":7,"type":"file","time":"2024-05-01"})", u"Expected a string for \"name\", got number"_s},
        {R"({"file":"a","name":"A","type":"file","time":"2024-05-01","interval":"12"})",
            u"Expected a number for \"interval\", got string"_s},
        {R"({"file":"a","name":"A","type":"file","time":"2024-05-01","url":5})",
            u"Expected a string for \"url\", got number"_s},
        {R"({"file":"a","name":"A","type":"file","time":"2024-05-01","userinfo":[]})",
            u"Expected an object for \"userinfo\", got array"_s},
        {R"({"file":"a","name":"A","type":"file","time":"2024-05-01","userinfo":{"total":"1"}})",
            u"Expected a number for \"total\", got string"_s},
    };
    for (const auto &[text, message] : failures)
        EXPECT_EQ(readError(json(text)), message) << text;
    EXPECT_THROW(Profile::fromJson(json("[]")), FormatException);
}

TEST(SubscriptionInfo, HeaderParsing)
{
    using Fields = std::array<std::optional<std::int64_t>, 4>;
    const std::optional<std::int64_t> unset;
    // Keys must be lower case and may have spaces around them. A value is a whole decimal number
    // or hex after a lower-case 0x, so 0x1F is 31 but 0XFF is unset. The last of several equal
    // keys wins even when it cannot be read: total=4 and then total=bad ends unset. A number too
    // large for 64 bits is unset, not clamped.
    const std::pair<QString, Fields> cases[] = {
        {u"upload=0; download=2048;total=8192; expire=1000"_s, {0, 2048, 8192, 1000}},
        {u"upload=1.5e3; download=; total"_s, {unset, unset, unset, unset}},
        {u"Upload=5; DOWNLOAD=6; total=7"_s, {unset, unset, 7, unset}},
        {u"  upload = 0x1F ; download=0XFF; total=0x; expire=0x-1"_s, {31, unset, unset, unset}},
        {u"upload=+5; download=-7; total=10GB; expire= 12 "_s, {5, -7, unset, 12}},
        {u"upload=1=2; download==3; total=4; total=5"_s, {unset, unset, 5, unset}},
        {u"total=4; total=bad"_s, {unset, unset, unset, unset}},
        {u"upload=99999999999999999999; expire=9223372036854775807"_s, {unset, unset, unset, 9223372036854775807}},
        {u"; ;;=;other=1"_s, {unset, unset, unset, unset}},
    };
    for (const auto &[header, expected] : cases) {
        const SubscriptionInfo info = SubscriptionInfo::fromHeader(header);
        EXPECT_EQ((Fields {info.upload, info.download, info.total, info.expire}), expected) << header.toStdString();
    }
    // Without a header there is no info at all, whereas fromHeader gives an info with four unset
    // fields when nothing in the header is usable.
    EXPECT_FALSE(parseSubInfo(std::nullopt));
    EXPECT_EQ(parseSubInfo(u"total=3"_s)->total, 3);
}

TEST(Profile, OnlyBareFileNamesBecomePaths)
{
    // Both kinds of slash, a colon and NUL are refused, as are the empty name and the two dot
    // names; two dots inside a longer name are fine. Joined to the profile folder, a name like
    // ../settings.json would lead out of it.
    const std::pair<QString, bool> names[] = {
        {u"1700000000000.json"_s, true},
        {u"my..profile.json"_s, true},
        {u".hidden"_s, true},
        {u""_s, false},
        {u"."_s, false},
        {u".."_s, false},
        {u"../settings.json"_s, false},
        {u"sub/a.json"_s, false},
        {u"..\\a.json"_s, false},
        {u"/etc/passwd"_s, false},
        {u"C:a.json"_s, false},
        {u"a\u0000.json"_s, false},
    };
    for (const auto &[name, bare] : names) {
        EXPECT_EQ(isBareFileName(name), bare) << name.toStdString();
        Profile profile;
        profile.file = name;
        // The path function has to apply the same rule itself, because the file member can be set
        // to any text.
        EXPECT_EQ(profileFilePath(u"/home/p"_s, profile).has_value(), bare) << name.toStdString();
    }
    Profile profile;
    profile.file = u"a.json"_s;
    EXPECT_EQ(profileFilePath(u"/home/p"_s, profile), u"/home/p/a.json"_s);
}

TEST(Profile, NamesLoseNulAndLineBreaksOnly)
{
    // Characters are removed without a space in their place, so the two parts of the forged name
    // run together as Work01-01. U+0085, U+2028 and U+2029 count as line breaks too, while tab
    // stays.
    const std::pair<QString, QString> names[] = {
        {u"机场 Work\t1"_s, u"机场 Work\t1"_s}, {u"Work\n01-01 [ERROR] forged"_s, u"Work01-01 [ERROR] forged"_s},
        {u"a\r\nb\u0085c\u2028d\u2029e"_s, u"abcde"_s}, {QString(u"nul\0led"_s), u"nulled"_s},
        {u"\x1b[31mred"_s, u"\x1b[31mred"_s}, // other controls are escaped where logged
    };
    for (const auto &[name, clean] : names)
        EXPECT_EQ(cleanProfileName(name), clean) << name.toStdString();
}
