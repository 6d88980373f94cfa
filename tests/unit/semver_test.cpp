/*
 * Checks that SemVer::parse accepts only strict semantic versions and that the comparison
 * operators order them. The order includes build metadata, which ranks a version above the same
 * one without it.
 */
#include "utils/errors.h"
#include "utils/semver.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(SemVer, RejectsWhatIsNotASemanticVersion)
{
    for (const QString &text :
        {u""_s, u"V1.4.0"_s, u"v1.4.0"_s, u"1.4"_s, u"1.4.0.1"_s, u"01.4.0"_s, u"1.4.0-"_s, u"1.4.0-beta..1"_s,
            u"1.4.0-01"_s, u"1.4.0+"_s, u"1.4.0-b_1"_s, u" 1.4.0"_s, u"1.-4.0"_s, u"99999999999999999999.0.0"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(SemVer::parse(text), FormatException);
    }
    EXPECT_EQ(SemVer::parse(u"1.2.3-rc.1+build.007"_s).toString(), u"1.2.3-rc.1+build.007"_s);
}

TEST(SemVer, PrecedenceInAscendingOrder)
{
    // Each is lower than the next (the standard's own example, then our build-metadata rule).
    const QStringList ascending {u"1.0.0-alpha"_s, u"1.0.0-alpha.1"_s, u"1.0.0-alpha.beta"_s, u"1.0.0-beta"_s,
        u"1.0.0-beta.2"_s, u"1.0.0-beta.11"_s, u"1.0.0-rc.1"_s, u"1.0.0"_s, u"1.0.0+2"_s, u"1.0.0+10"_s,
        u"1.0.0+10.a"_s, u"1.0.0+a"_s, u"1.0.1"_s, u"1.2.0"_s, u"1.10.0"_s, u"2.0.0"_s};
    // Checking neighbours in both directions covers the list: 16 versions give 15 pairs.
    for (qsizetype i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE((ascending[i] + u" < "_s + ascending[i + 1]).toStdString());
        const SemVer lower = SemVer::parse(ascending[i]);
        const SemVer higher = SemVer::parse(ascending[i + 1]);
        EXPECT_TRUE(lower < higher);
        EXPECT_TRUE(higher > lower);
    }
    EXPECT_TRUE(SemVer::parse(u"1.3.2"_s) == SemVer::parse(u"1.3.2"_s));
    // Numeric build identifiers have no size limit: this one exceeds 64 bits and still ranks above
    // 9999, whereas an oversized major number is rejected above.
    EXPECT_TRUE(SemVer::parse(u"1.0.0+99999999999999999999999"_s) > SemVer::parse(u"1.0.0+9999"_s));
}
