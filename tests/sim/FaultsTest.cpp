/*
 * Checks the three steps between a fault option and the bytes of an answer. ParseFaultRate turns
 * text into a rate, a FaultPlan draws from the rates in FaultSettings which faults strike each
 * answer, and ShapeAnswer builds the frame with the drawn faults in it. The tests take each step
 * by itself, in memory and with no device. Plans and random sources get fixed seeds, so a failure
 * repeats on the next run.
 */
#include "Faults.h"

#include <gtest/gtest.h>

#include "PtyPeer.h"

namespace {

using simtest::Hex;

// A bare number is a probability from 0 to 1 and a whole number followed by x is a count, so "1"
// strikes every answer but "3x" just three. "nan" is worth its own case because NaN compares false
// with both ends of a range.
TEST(FaultRate, ParsesProbabilitiesAndCounts)
{
    struct Case {
        const char* text;
        bool ok;
        double probability;
        int count;
    };
    const Case cases[] = {
        {"0", true, 0.0, 0},
        {"0.25", true, 0.25, 0},
        {"1", true, 1.0, 0},
        {"3x", true, 0.0, 3},
        {"0x", true, 0.0, 0},
        {"", false, 0, 0},
        {"x", false, 0, 0},
        {"1.5", false, 0, 0},
        {"-0.1", false, 0, 0},
        {"abc", false, 0, 0},
        {"3y", false, 0, 0},
        {"2.5x", false, 0, 0},
        {"0.5 ", false, 0, 0},
        {"-2x", false, 0, 0},
        {"nan", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = sim::ParseFaultRate(c.text);
        ASSERT_EQ(r.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_DOUBLE_EQ(r->probability, c.probability);
        EXPECT_EQ(r->count, c.count);
    }
}

TEST(FaultPlan, CountStrikesTheNextAnswersOnly)
{
    sim::FaultSettings s;
    s.no_answer = sim::FaultRate::Next(3);
    sim::FaultPlan plan(s, 1);
    for (int i = 0; i < 20; ++i) {
        // Each strike uses up one of the count: answers 0, 1 and 2 are hit, 3 to 19 are not.
        EXPECT_EQ(plan.Draw().no_answer, i < 3) << "answer " << i;
    }
}

TEST(FaultPlan, ProbabilityZeroNeverOneAlwaysHalfNowAndThen)
{
    sim::FaultSettings s;
    s.bad_checksum = sim::FaultRate::Always();
    s.no_cr = sim::FaultRate::Chance(0.5);
    sim::FaultPlan plan(s, 42);
    int half = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto f = plan.Draw();
        EXPECT_TRUE(f.bad_checksum);
        EXPECT_FALSE(f.no_answer || f.wrong_address || f.stray || f.truncate || f.noise || f.late);
        half += f.no_cr;
    }
    // About 500 of 1000 draws are expected, with a standard deviation near 16, so these limits
    // leave wide room.
    EXPECT_GT(half, 400);
    EXPECT_LT(half, 600);
}

TEST(FaultPlan, SeedReplaysAndOtherFaultsDoNotShiftTheSequence)
{
    sim::FaultSettings alone;
    alone.truncate = sim::FaultRate::Chance(0.3);
    sim::FaultSettings crowded = alone;
    crowded.no_answer = sim::FaultRate::Next(5);
    crowded.stray = sim::FaultRate::Chance(0.9);

    sim::FaultPlan a(alone, 9), b(alone, 9), c(crowded, 9), other_seed(alone, 10);
    int differ = 0;
    for (int i = 0; i < 200; ++i) {
        const bool ta = a.Draw().truncate;
        EXPECT_EQ(ta, b.Draw().truncate);
        // Plan c has two more faults switched on, yet truncate must fall on the same answers. The
        // random numbers that truncate gets must therefore not depend on which other faults are on
        // or strike.
        EXPECT_EQ(ta, c.Draw().truncate);
        differ += ta != other_seed.Draw().truncate;
    }
    // Without this check a plan that ignored its seed would pass.
    EXPECT_GT(differ, 0);
}

TEST(ShapeAnswer, AppliesEachFrameFault)
{
    struct Case {
        const char* name;
        sim::AnswerFaults faults;
        const char* bytes;
    };
    sim::AnswerFaults none, wrong, bad, nocr, wrong_and_bad;
    wrong.wrong_address = true;
    bad.bad_checksum = true;
    nocr.no_cr = true;
    wrong_and_bad.wrong_address = wrong_and_bad.bad_checksum = true;
    // The checksum is the low byte of the sum of what follows the start byte: 30+54+34+43+39+30+0D
    // is 171 hex, so 71. Address 31 makes it 72, a bad checksum is one too high, and without the
    // CR its 0D is not summed either, which leaves 64.
    const Case cases[] = {
        {"none", none, "03 30 54 34 43 39 30 0D 71"},
        {"wrong address, summed right", wrong, "03 31 54 34 43 39 30 0D 72"},
        {"bad checksum", bad, "03 30 54 34 43 39 30 0D 72"},
        {"no CR", nocr, "03 30 54 34 43 39 30 64"},
        {"both", wrong_and_bad, "03 31 54 34 43 39 30 0D 73"},
    };
    sim::FaultSettings settings;
    sim::Random rng(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::ShapeAnswer('0', "T4C90", c.faults, settings, rng), Hex(c.bytes));
    }
    // The address after 7 is 0.
    EXPECT_EQ(sim::ShapeAnswer('7', "O", wrong, settings, rng)[1], '0');
}

TEST(ShapeAnswer, TruncateCutsSomewhereInsideTheFrame)
{
    sim::AnswerFaults cut;
    cut.truncate = true;
    const sim::Bytes whole = sim::BuildAnswerFrame('0', "T4C90");
    sim::FaultSettings settings;
    sim::Random rng(3);
    std::vector<bool> seen(whole.size(), false);
    for (int i = 0; i < 500; ++i) {
        const sim::Bytes part = sim::ShapeAnswer('0', "T4C90", cut, settings, rng);
        ASSERT_GE(part.size(), 1u);
        // This also keeps the index into seen in range: the whole frame has 9 bytes, so cut
        // lengths run from 1 to 8.
        ASSERT_LT(part.size(), whole.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
        seen[part.size()] = true;
    }
    for (std::size_t n = 1; n < whole.size(); ++n)
        EXPECT_TRUE(seen[n]) << "never cut to " << n;
}

TEST(ShapeAnswer, StrayBytesGoInFrontAndAreNeverTheStartByte)
{
    sim::AnswerFaults stray;
    stray.stray = true;
    sim::FaultSettings settings;
    settings.stray_count = 300;
    sim::Random rng(5);
    const sim::Bytes out = sim::ShapeAnswer('0', "O", stray, settings, rng);
    ASSERT_EQ(out.size(), 300u + 5u);
    // A stray 03 would make a receiver start the answer too early.
    for (std::size_t i = 0; i < 300; ++i)
        EXPECT_NE(out[i], 0x03) << i;
    EXPECT_EQ(sim::Bytes(out.begin() + 300, out.end()), Hex("03 30 4F 0D 8C"));
}

}  // namespace
