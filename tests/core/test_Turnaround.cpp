// The board's turnaround as learned from its answers.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Turnaround.h"

namespace {

struct Step {
    int measured;  // us; -1: an answer that was whole at the aimed moment
    bool known;
    uint64_t aim;  // when known
};

TEST(Turnaround, FollowsTheFastestRecentAnswerAndRisesOnlyForASlowerBoard)
{
    // A margin of 500 us and 1/16 is added to the fastest answer kept.
    std::vector<Step> steps = {
        {2000, false, 0}, {1000, false, 0}, {3000, true, 1000 + 500 + 62},  // three answers: known, by the fastest
        {-1, true, 1562},                                                   // the aim held
        {9000, true, 1562},                                                 // one late answer moves nothing
    };
    // Seven more late ones in a row: eight kept, all slow: a slower board.
    for (int i = 0; i < 6; ++i)
        steps.push_back({9000, true, 1562});
    steps.push_back({8000, true, 8000 + 500 + 500});
    TTurnaround t;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].measured < 0)
            t.Confirmed();
        else
            t.Measured(uint64_t(steps[i].measured));
        EXPECT_EQ(t.Known(), steps[i].known);
        if (steps[i].known) {
            EXPECT_EQ(t.AimMicros(), steps[i].aim);
        }
    }
    // An aim missed with nothing to date: measured again before the next aim.
    t.Missed();
    EXPECT_FALSE(t.Known());
    t.Measured(8500);
    EXPECT_TRUE(t.Known());
    EXPECT_EQ(t.AimMicros(), 8000u + 500 + 500);
    t.Reset();
    EXPECT_FALSE(t.Known());
}

}  // namespace
