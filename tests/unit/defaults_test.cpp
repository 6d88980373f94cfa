/*
 * Checks how the version and user agent are derived from a build version, and how enums convert to
 * and from text. The Defaults values are static, so each initFrom or init call replaces what the
 * earlier one set.
 */
#include "domain/enums.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(Defaults, VersionStopsAtBuildMetadata)
{
    Defaults::initFrom(u"1.3.2+45"_s);
    EXPECT_EQ(Defaults::appVersion(), u"1.3.2"_s);
    EXPECT_EQ(Defaults::userAgent(), u"quorvane/1.3.2 clash-meta"_s);
    Defaults::initFrom(QString());
    EXPECT_EQ(Defaults::userAgent(), u"quorvane/ clash-meta"_s);
    // Goes back to the real build version, so the made-up ones do not stay behind in the static
    // state.
    Defaults::init();
    EXPECT_FALSE(Defaults::appVersion().isEmpty());
    EXPECT_FALSE(Defaults::appVersion().contains(u'+'));
}

TEST(Enums, NamesAndForms)
{
    EXPECT_EQ(singboxName(Mode::rule), u"Rule"_s);
    EXPECT_EQ(singboxName(Mode::global), u"Global"_s);
    EXPECT_EQ(singboxName(Mode::direct), u"Direct"_s);
    EXPECT_EQ(singboxName(LogLevel::warning), u"warn"_s);
    EXPECT_EQ(singboxName(LogLevel::debug), u"debug"_s);
    EXPECT_EQ(textForm(Mode::rule), u"Mode.rule"_s);
    EXPECT_EQ(textForm(LogLevel::info), u"LogLevel.info"_s);
    EXPECT_EQ(singboxName(TunStack::gvisor), u"gvisor"_s);
    EXPECT_EQ(modeFromName(u"global"_s), Mode::global);
    // Parsing is case-sensitive and does not take the singboxName spellings "Global" and "warn"
    // back.
    EXPECT_EQ(modeFromName(u"Global"_s), std::nullopt);
    EXPECT_EQ(logLevelFromName(u"warn"_s), std::nullopt);
    EXPECT_EQ(tunStackFromName(u"system"_s), TunStack::system);
    EXPECT_LT(LogLevel::debug, LogLevel::info);
    EXPECT_LT(LogLevel::warning, LogLevel::error);
}
