// The colour scheme: the generated roles, the mode from the setting or the system, and the
// 200 ms change between schemes.
#include "presentation/theme.h"
#include "services/app_config.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

TEST(ThemeTest, SchemesHoldTheSeedBlueRolesAndTheModeFollowsSettingOrSystem)
{
    // Primary of the seed #2196F3 by the Material 3 rules: tone 40 light, tone 80 dark.
    EXPECT_EQ(Theme::lightScheme()[Theme::primaryRole], QColor(0x00, 0x61, 0xA4));
    EXPECT_EQ(Theme::darkScheme()[Theme::primaryRole], QColor(0x9E, 0xCA, 0xFF));
    Theme &theme = Theme::instance();
    // Without a transition the colours change at once, so each check can directly follow the
    // change before it.
    theme.setTransitionDuration(0);
    theme.setSystemDark(false);
    // No stored mode means that the system decides; a stored mode, as set further down, overrides
    // it.
    appConfig().themeMode.set(std::nullopt);
    EXPECT_FALSE(theme.dark());
    theme.setSystemDark(true);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.splashBackground(), QColor(0x1C, 0x1B, 0x1F));
    appConfig().themeMode.set(ThemeMode::light);
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.surface(), Theme::lightScheme()[Theme::surfaceRole]);
    theme.setSystemDark(false);
    EXPECT_EQ(theme.splashBackground(), QColor(Qt::white));
    appConfig().themeMode.set(ThemeMode::dark);
    EXPECT_EQ(theme.surface(), Theme::darkScheme()[Theme::surfaceRole]);
    appConfig().themeMode.set(ThemeMode::light);
}

TEST(ThemeTest, ChangeOfModeAnimatesEveryRoleOverTwoHundredMilliseconds)
{
    Theme &theme = Theme::instance();
    // Light is set with no transition, so the animation starts from settled colours.
    theme.setTransitionDuration(0);
    appConfig().themeMode.set(ThemeMode::light);
    theme.setTransitionDuration(200);
    const QColor light = Theme::lightScheme()[Theme::surfaceRole];
    const QColor dark = Theme::darkScheme()[Theme::surfaceRole];
    // Counts signals that carry a colour between the two ends; a jump from light to dark would
    // leave it at 0.
    int between = 0;
    QObject::connect(&theme, &Theme::coloursChanged, &theme, [&] {
        if (theme.surface() != light && theme.surface() != dark)
            ++between;
    });
    QElapsedTimer clock;
    clock.start();
    appConfig().themeMode.set(ThemeMode::dark);
    // The mode flips at once, while the colours only begin to move.
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.surface(), light); // not at once
    ASSERT_TRUE(spinUntil([&] { return theme.surface() == dark; }, 2s));
    // The bound lies below 200 to leave room for timer steps; at least two colours in between show
    // a real blend.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_GE(between, 2);
    // The theme and the setting are shared, so later tests get them back without a transition and
    // in light mode.
    theme.setTransitionDuration(0);
    appConfig().themeMode.set(ThemeMode::light);
}
