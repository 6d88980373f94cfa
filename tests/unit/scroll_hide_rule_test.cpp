// The floating buttons of a scrolling list: hidden by a move down of more than five pixels, shown
// again by one up of more than five, each move measured from the last position.
#include "presentation/scroll_hide_rule.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(ScrollHideRule, StepsBeyondFivePixelsHideOrShow)
{
    struct Step {
        qreal position;
        bool shown;
        bool changed;
    };
    const Step steps[] = {
        {5, true, false}, // a step of exactly 5 changes nothing
        {11, false, true}, // 6 down
        {40, false, false}, // further down: still hidden
        {35, false, false}, // 5 up
        {29, true, true}, // 6 up
        {-4, true, false}, // back past the top (a list's top margin)
        {0, true, false},
        {2, true, false}, // small moves add up to nothing: each is measured from the last
        {4, true, false},
        {6, true, false},
        {8, true, false},
        {200, false, true},
        {0, true, true},
    };
    ScrollHideRule rule;
    EXPECT_TRUE(rule.shown());
    for (const Step &step : steps) {
        SCOPED_TRACE(step.position);
        EXPECT_EQ(rule.scrolledTo(step.position), step.changed);
        EXPECT_EQ(rule.shown(), step.shown);
    }
}
