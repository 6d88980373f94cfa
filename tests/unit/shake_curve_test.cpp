// The shake's rotation: five eased segments weighted 1, 1.5, 1.5, 1.5 and 1 of 6.5.
#include "presentation/shake_curve.h"

#include <gtest/gtest.h>

using quorvane::ShakeCurve;

TEST(ShakeCurveTest, SegmentsMeetTheirAnglesAtTheirWeightedEnds)
{
    struct Case {
        double progress;
        double angle;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {1.0 / 6.5, 0.2},
        {2.5 / 6.5, -0.18},
        {4.0 / 6.5, 0.12},
        {5.5 / 6.5, -0.07},
        {1.0, 0.0},
        {-0.5, 0.0}, // clamped
        {1.5, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(ShakeCurve::angleAt(c.progress), c.angle, 1e-9) << c.progress;
    // Ease-out: the first segment has covered more than half of its way at its midpoint.
    EXPECT_GT(ShakeCurve::angleAt(0.5 / 6.5), 0.1);
    // Ease-in-out: the second segment is half way at its midpoint.
    EXPECT_NEAR(ShakeCurve::angleAt(1.75 / 6.5), 0.01, 1e-3);
}
