/*
 * Checks the wording of elapsed times in Chinese, English and a list added at run time. The unit
 * is chosen from the exact elapsed time and only then is the count rounded, which the table of
 * cases tests on both sides of the limits. formatRelativeTime is given a locale name, while
 * timeAgo takes the language from the shared locale settings. A fixed current time is passed in
 * everywhere, so the clock plays no part.
 */
#include "i18n/locale_settings.h"
#include "i18n/relative_time.h"

#include <gtest/gtest.h>


using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000, Qt::UTC);

// Takes fractions of a second down to milliseconds; a negative count gives a moment after now.
QDateTime secondsAgo(double seconds)
{
    return now.addMSecs(-static_cast<qint64>(seconds * 1000));
}

// The Chinese list must be registered before it is asked for by name. The locale settings are
// shared by the whole process, so the locale is put back after each test.
class RelativeTimeTest : public ::testing::Test {
protected:
    void SetUp() override { registerChineseRelativeTime(); }
    void TearDown() override { LocaleSettings::instance().setLocale(baseLocale); }
};

} // namespace

TEST_F(RelativeTimeTest, ThresholdsAreTestedBeforeTheCountIsRounded)
{
    constexpr double minute = 60, hour = 3600, day = 86400;
    struct Case {
        double elapsed;
        QString chinese;
        QString english;
    };
    // 44.6 minutes is under the limit of 45, so it stays in minutes and rounds to 45, while 45
    // minutes exactly is already an hour. In the same way 47 hours is still one day, and 23.6
    // hours rounds to 24 hours.
    const Case cases[] = {
        {0, u"刚刚前"_s, u"a moment ago"_s},
        {44, u"刚刚前"_s, u"a moment ago"_s},
        {45, u"1 分钟前"_s, u"a minute ago"_s},
        {89, u"1 分钟前"_s, u"a minute ago"_s},
        {90, u"2 分钟前"_s, u"2 minutes ago"_s},
        {44.6 * minute, u"45 分钟前"_s, u"45 minutes ago"_s},
        {45 * minute, u"1 小时前"_s, u"about an hour ago"_s},
        {90 * minute, u"2 小时前"_s, u"2 hours ago"_s},
        {23.6 * hour, u"24 小时前"_s, u"24 hours ago"_s},
        {24 * hour, u"1 天前"_s, u"a day ago"_s},
        {47 * hour, u"1 天前"_s, u"a day ago"_s},
        {48 * hour, u"2 天前"_s, u"2 days ago"_s},
        {29.6 * day, u"30 天前"_s, u"30 days ago"_s},
        {30 * day, u"1 个月前"_s, u"about a month ago"_s},
        {60 * day, u"2 个月前"_s, u"2 months ago"_s},
        {364 * day, u"12 个月前"_s, u"12 months ago"_s},
        {400 * day, u"1 年前"_s, u"about a year ago"_s},
        {730 * day, u"2 年前"_s, u"2 years ago"_s},
        {3000 * day, u"8 年前"_s, u"8 years ago"_s},
        // A moment in the future reads as just now.
        {-5 * hour, u"刚刚前"_s, u"a moment ago"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatRelativeTime(secondsAgo(c.elapsed), u"zh_cn"_s, now), c.chinese) << c.elapsed;
        EXPECT_EQ(formatRelativeTime(secondsAgo(c.elapsed), u"en"_s, now), c.english) << c.elapsed;
    }
}

TEST_F(RelativeTimeTest, UnknownLocaleNamesFallBackToEnglishAndRegisteredListsAreUsed)
{
    EXPECT_EQ(formatRelativeTime(secondsAgo(300), u"zh_tw"_s, now), u"5 minutes ago"_s);
    EXPECT_EQ(formatRelativeTime(secondsAgo(300), QString(), now), u"5 minutes ago"_s);

    // A list with a prefix and no suffix: empty pieces are left out of the join.
    RelativeTimeMessages german = englishRelativeTimeMessages();
    // The list starts as a copy of the English one, so the pieces not set here stay English. 300
    // seconds is 5 minutes, and %1 takes the count.
    german.prefixAgo = u"vor"_s;
    german.suffixAgo = QString();
    german.minutes = u"%1 Minuten"_s;
    setRelativeTimeMessages(u"de"_s, german);
    EXPECT_EQ(formatRelativeTime(secondsAgo(300), u"de"_s, now), u"vor 5 Minuten"_s);
}

TEST_F(RelativeTimeTest, TimeAgoFollowsTheCurrentLocale)
{
    EXPECT_EQ(relativeTimeLocaleName(AppLocale::zh), u"zh_cn"_s);
    EXPECT_EQ(relativeTimeLocaleName(AppLocale::en), u"en"_s);
    // No locale has been set in this test yet, so the Chinese text relies on the base locale being
    // in force at the start.
    EXPECT_EQ(timeAgo(secondsAgo(300), now), u"5 分钟前"_s);
    LocaleSettings::instance().setLocale(AppLocale::en);
    EXPECT_EQ(timeAgo(secondsAgo(300), now), u"5 minutes ago"_s);
}
