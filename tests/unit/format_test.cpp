/*
 * Checks how byte counts, running times and mode names are turned into display text, mostly from
 * tables of input and expected text. Mode labels depend on the application-wide locale, which that
 * test switches back and forth and resets at the end.
 */
#include "i18n/locale_settings.h"
#include "utils/format.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <limits>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(Format, BytesUseBase1024AndOneDecimalAfterTheUnitIsChosen)
{
    constexpr std::int64_t pb = std::int64_t {1} << 50;
    // Negative counts give a bare "0 B", while zero is formatted like any other count. The unit is
    // chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in KB and
    // rounds up to 1024.0. PB is the largest unit, so bigger counts just grow in front of it.
    const std::pair<std::int64_t, QString> cases[] = {
        {-1, u"0 B"_s},
        {std::numeric_limits<std::int64_t>::min(), u"0 B"_s},
        {0, u"0.0 B"_s},
        {1023, u"1023.0 B"_s},
        {1024, u"1.0 KB"_s},
        {1536, u"1.5 KB"_s},
        {1048575, u"1024.0 KB"_s},
        {1048576, u"1.0 MB"_s},
        {std::int64_t {3} << 30, u"3.0 GB"_s},
        {std::int64_t {1} << 40, u"1.0 TB"_s},
        {pb, u"1.0 PB"_s},
        {1024 * pb, u"1024.0 PB"_s},
        {2048 * pb, u"2048.0 PB"_s},
        {std::numeric_limits<std::int64_t>::max(), u"8192.0 PB"_s},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(formatBytes(bytes), text) << bytes;
}

TEST(Format, DurationSinceAStart)
{
    constexpr std::int64_t now = 1'750'000'000'000;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t start;
        std::int64_t now;
        QString text;
    };
    // A start of zero or less, or one after now, gives 00:00. The order has to be settled before
    // subtracting, since the smallest now minus 1 would overflow. Seconds are cut off, not
    // rounded, so 59,999 ms show as 00:59. Hours appear from 3,600,000 ms on and do not roll over
    // into days.
    const Case cases[] = {
        {0, now, u"00:00"_s},
        {-1000, now, u"00:00"_s},
        {min, now, u"00:00"_s},
        {now, now, u"00:00"_s},
        {now + 1, now, u"00:00"_s},
        {1, min, u"00:00"_s},
        {now - 999, now, u"00:00"_s},
        {now - 59'999, now, u"00:59"_s},
        {now - 307'000, now, u"05:07"_s},
        {now - 3'599'999, now, u"59:59"_s},
        {now - 3'600'000, now, u"01:00:00"_s},
        {now - ((123 * 60 + 4) * 60 + 5) * 1000, now, u"123:04:05"_s},
        {1, max, u"2562047788015:12:55"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDuration(c.start, c.now), c.text) << c.start << " " << c.now;

    // Without a given time the current time is used.
    const QString twoHours = formatDuration(QDateTime::currentMSecsSinceEpoch() - 2 * 3'600'000);
    EXPECT_TRUE(QRegularExpression(u"^02:00:0\\d$"_s).match(twoHours).hasMatch()) << twoHours.toStdString();
}

TEST(Format, ModeLabelMatchesTheThreeNamesExactly)
{
    struct Case {
        QString mode;
        QString chinese;
        QString english;
    };
    // Case and spaces count: anything but the three exact names comes back unchanged in both
    // languages.
    const Case cases[] = {
        {u"rule"_s, u"规则"_s, u"Rule"_s},
        {u"global"_s, u"全局"_s, u"Global"_s},
        {u"direct"_s, u"直连"_s, u"Direct"_s},
        {u"Rule"_s, u"Rule"_s, u"Rule"_s},
        {u"DIRECT"_s, u"DIRECT"_s, u"DIRECT"_s},
        {u" rule"_s, u" rule"_s, u" rule"_s},
        {u""_s, u""_s, u""_s},
        {u"tun"_s, u"tun"_s, u"tun"_s},
    };
    LocaleSettings &settings = LocaleSettings::instance();
    for (const Case &c : cases) {
        settings.setLocale(AppLocale::zh);
        EXPECT_EQ(modeLabel(c.mode), c.chinese);
        settings.setLocale(AppLocale::en);
        EXPECT_EQ(modeLabel(c.mode), c.english);
    }
    // The settings object outlives this test, so later tests in the same process would otherwise
    // run in English.
    settings.setLocale(baseLocale);
}
