// The converter's validated answers the core keeps for the check that follows a conversion.
#include "refcore/checked_answers.h"

#include <gtest/gtest.h>

using namespace quorvane::refcore;

TEST(CoreCheckedAnswers, OnlyAnExactKeptAnswerIsTakenAndOnlyOnce)
{
    CheckedAnswers answers;
    answers.remember("{\"a\": 1}");
    EXPECT_FALSE(answers.take("{\"a\": 1} ")); // one byte more
    EXPECT_FALSE(answers.take("{\"a\": 2}"));
    EXPECT_FALSE(answers.take(""));
    EXPECT_TRUE(answers.take("{\"a\": 1}"));
    EXPECT_FALSE(answers.take("{\"a\": 1}")); // checked once: a second check parses again
    EXPECT_EQ(answers.size(), 0u);
}

TEST(CoreCheckedAnswers, KeepsOnlyTheLatestAnswers)
{
    CheckedAnswers answers;
    for (int i = 0; i < 5; ++i)
        answers.remember("answer " + std::to_string(i));
    EXPECT_EQ(answers.size(), CheckedAnswers::capacity);
    EXPECT_FALSE(answers.take("answer 0"));
    EXPECT_TRUE(answers.take("answer 4"));
    EXPECT_TRUE(answers.take("answer 3"));
}
