/*
 * Checks the rules behind editing a profile and showing it on a card: how typed text becomes an
 * edit result, and how stored expiry and traffic figures become short texts. An edit takes two
 * steps. buildEditResult turns the old profile and the typed fields into a result, or into nothing
 * when the input is refused, and applyEdit puts that result onto the profile. The tests share no
 * state, since the helpers build a new profile on each call.
 */
#include "presentation/profile_card.h"
#include "presentation/profile_edit.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <limits>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

Profile urlProfile()
{
    Profile profile;
    profile.file = u"1700000000000.json"_s;
    profile.name = u"Work"_s;
    profile.type = ProfileType::url;
    profile.url = u"https://example.test/sub?token=1"_s;
    profile.interval = 24;
    return profile;
}

Profile fileProfile(std::int64_t interval)
{
    Profile profile;
    profile.file = u"clash_1700000000000.json"_s;
    profile.name = u"clash.yaml"_s;
    profile.type = ProfileType::file;
    profile.interval = interval;
    return profile;
}

// Noon local time, as seconds since the epoch. The expiry text is made in local time too, so the
// date survives the round trip whatever zone the test runs in.
std::int64_t localSeconds(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toSecsSinceEpoch();
}

} // namespace

TEST(ProfilesPageRules, IntervalFieldGivesWholeHoursOrZero)
{
    // Blanks around the number are dropped, but what remains must be a whole positive number. The
    // last text, about 1e20, does not fit in 64 bits and gives 0 rather than a clipped value.
    const std::pair<QString, std::int64_t> cases[] = {
        {u"12"_s, 12},
        {u" 6 "_s, 6},
        {u""_s, 0},
        {u"abc"_s, 0},
        {u"1.5"_s, 0},
        {u"0"_s, 0},
        {u"-3"_s, 0},
        {u"99999999999999999999"_s, 0},
    };
    for (const auto &[text, hours] : cases)
        EXPECT_EQ(parseIntervalHours(text), hours) << text.toStdString();
    EXPECT_EQ(intervalFieldText(0), u""_s);
    EXPECT_EQ(intervalFieldText(-2), u""_s);
    EXPECT_EQ(intervalFieldText(8), u"8"_s);
}

TEST(ProfilesPageRules, EditResultOfAUrlProfile)
{
    const Profile old = urlProfile();

    // An empty name keeps the old one; a name of blanks is taken as it is.
    std::optional<EditResult> result = buildEditResult(old, u""_s, old.url.value(), u""_s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, u"Work"_s);
    // The stored interval is 24, so 0 shows that an emptied field clears the interval instead of
    // keeping the old one.
    EXPECT_EQ(result->interval, 0);
    EXPECT_FALSE(result->urlChanged);
    result = buildEditResult(old, u"  "_s, old.url.value(), u"24"_s);
    EXPECT_EQ(result->name, u"  "_s);
    // A name is one line: NUL and line breaks go; a name of nothing else keeps the old one.
    result = buildEditResult(old, u"Ho\nme\r\0"_s, old.url.value(), u""_s);
    // The literal operator gets the length of the text, so the \0 is really part of the name here
    // and has to be removed like the line breaks.
    EXPECT_EQ(result->name, u"Home"_s);
    EXPECT_EQ(buildEditResult(old, u"\n\r\n"_s, old.url.value(), u""_s)->name, u"Work"_s);

    // The URL is trimmed before it is compared.
    result = buildEditResult(old, u"Home"_s, u"\n "_s + old.url.value() + u"  "_s, u"3"_s);
    EXPECT_EQ(result->url, old.url);
    EXPECT_FALSE(result->urlChanged);
    EXPECT_EQ(result->interval, 3);
    result = buildEditResult(old, u"Home"_s, u"https://example.test/other"_s, u"3"_s);
    EXPECT_TRUE(result->urlChanged);

    // A blank URL keeps the dialog open.
    EXPECT_FALSE(buildEditResult(old, u"Home"_s, u" \n"_s, u"3"_s));

    const Profile edited = applyEdit(old, *buildEditResult(old, u"Home"_s, old.url.value(), u""_s));
    EXPECT_EQ(edited.file, old.file);
    EXPECT_EQ(edited.name, u"Home"_s);
    EXPECT_EQ(edited.interval, 0);
    EXPECT_EQ(edited.type, ProfileType::url);
}

TEST(ProfilesPageRules, FileProfilesKeepTheirUrlAndAPositiveInterval)
{
    // The typed "9" and the typed URL have no effect on a file profile: the interval comes from
    // the stored profile, with -4 raised to 0.
    for (const auto &[stored, kept] : {std::pair<std::int64_t, std::int64_t> {5, 5}, {0, 0}, {-4, 0}}) {
        const std::optional<EditResult> result
            = buildEditResult(fileProfile(stored), u"renamed"_s, u"ignored"_s, u"9"_s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->interval, kept) << stored;
        EXPECT_EQ(result->url, std::nullopt);
        EXPECT_FALSE(result->urlChanged);
    }
}

TEST(ProfilesPageRules, ExpiryDateInLocalTime)
{
    EXPECT_EQ(expiryDateText(localSeconds(2027, 3, 9)), u"27.03.09"_s);
    // The year is taken modulo 100 and not padded, so 2005 gives "5" and 2100 gives "0", while
    // month and day keep two digits.
    EXPECT_EQ(expiryDateText(localSeconds(2005, 11, 30)), u"5.11.30"_s);
    EXPECT_EQ(expiryDateText(localSeconds(2100, 1, 1)), u"0.01.01"_s);
    EXPECT_EQ(expiryDateText(0), u""_s);
    EXPECT_EQ(expiryDateText(-5), u""_s);
    EXPECT_EQ(expiryDateText(std::nullopt), u""_s);
}

TEST(ProfilesPageRules, TrafficOnlyWithAPositiveTotal)
{
    EXPECT_FALSE(cardTraffic(std::nullopt));
    EXPECT_FALSE(cardTraffic(SubscriptionInfo {.upload = 5, .download = 5}));
    EXPECT_FALSE(cardTraffic(SubscriptionInfo {.upload = 5, .download = 5, .total = 0}));

    // 1 MiB up and 1 GiB down out of 4 GiB: the bar stands at about 0.2502, and the used amount,
    // 1.001 GiB, rounds to "1.0 GB". The total is shifted as a 64-bit value because 4 << 30 does
    // not fit in an int.
    const std::optional<CardTraffic> quarter
        = cardTraffic(SubscriptionInfo {.upload = 1 << 20, .download = 1 << 30, .total = std::int64_t {4} << 30});
    ASSERT_TRUE(quarter);
    EXPECT_NEAR(quarter->progress, (1.0 / 1024 + 1) / 4, 1e-9);
    EXPECT_EQ(quarter->usage, u"1.0 GB / 4.0 GB"_s);

    // Missing figures count as 0; an overdrawn quota fills the bar and no more.
    EXPECT_EQ(cardTraffic(SubscriptionInfo {.download = 512, .total = 1024})->usage, u"512.0 B / 1.0 KB"_s);
    EXPECT_EQ(cardTraffic(SubscriptionInfo {.upload = 4096, .total = 1024})->progress, 1.0);
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Adding the two figures plainly would overflow a signed 64-bit integer. The sum has to stop
    // at the maximum: 2^63 / 2^50 is 8192, hence "8192.0 PB", with no unit above PB.
    const std::optional<CardTraffic> huge = cardTraffic(SubscriptionInfo {.upload = max, .download = max, .total = 1});
    EXPECT_EQ(huge->progress, 1.0);
    EXPECT_EQ(huge->usage, u"8192.0 PB / 1.0 B"_s);
}
