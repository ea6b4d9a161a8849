#include "Transmitter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using sim::MonoTime;

const MonoTime kT0 = MonoTime{} + 100s;

sim::Bytes Count(std::size_t n)
{
    sim::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

TEST(Transmitter, WithoutPacingABurstLeavesWholeAtItsReadyTime)
{
    sim::Transmitter tx;
    tx.Queue(Count(10), kT0, 0);
    EXPECT_TRUE(tx.TakeDue(kT0 - 1ns).empty());
    EXPECT_EQ(tx.TakeDue(kT0), Count(10));
    EXPECT_TRUE(tx.Empty());
    EXPECT_FALSE(tx.NextDeadline());
}

TEST(Transmitter, PacesTenBitsACharacterFromAbsoluteDeadlines)
{
    sim::Transmitter tx;
    tx.Queue(Count(9600), kT0, 9600);  // ten seconds of line at 960 characters a second
    EXPECT_EQ(tx.NextDeadline(), kT0);
    EXPECT_EQ(tx.TakeDue(kT0).size(), 1u);
    // Waking up late takes everything that fell due, and no more.
    EXPECT_EQ(tx.TakeDue(kT0 + 1s).size(), 960u);
    EXPECT_EQ(tx.NextDeadline(), kT0 + 1s + 1'041'666ns);  // 961 * 10 / 9600 s, rounded down
    // Byte by byte over the rest: the deadlines stay on the grid, no drift.
    std::size_t taken = 961;
    while (auto next = tx.NextDeadline()) {
        EXPECT_EQ(tx.TakeDue(*next).size(), 1u);
        ++taken;
    }
    EXPECT_EQ(taken, 9600u);
    EXPECT_EQ(sim::CharacterOffset(9600, 9600), 10s);
}

TEST(Transmitter, ABurstFollowsThePreviousOneWhenTheLineIsBusy)
{
    sim::Transmitter tx;
    tx.Queue(Count(96), kT0, 9600);         // busy for 100 ms
    tx.Queue(Count(3), kT0 + 10ms, 9600);   // ready long before the line is free
    tx.Queue(Count(2), kT0 + 500ms, 9600);  // ready after the line is free
    EXPECT_EQ(tx.TakeDue(kT0 + 100ms - 1ns).size(), 96u);
    EXPECT_EQ(tx.NextDeadline(), kT0 + 100ms);
    EXPECT_EQ(tx.TakeDue(kT0 + 100ms).size(), 1u);
    EXPECT_EQ(tx.TakeDue(kT0 + 499ms).size(), 2u);
    EXPECT_EQ(tx.NextDeadline(), kT0 + 500ms);
}

TEST(Transmitter, ClearDropsTheRestAndTheNextBurstStartsAfresh)
{
    sim::Transmitter tx;
    tx.Queue(Count(96), kT0, 9600);
    EXPECT_EQ(tx.TakeDue(kT0 + 10ms).size(), 10u);
    tx.Clear();
    EXPECT_TRUE(tx.Empty());
    tx.Queue(Count(5), kT0 + 20ms, 9600);
    // The line was last busy until the 10th byte left, so the new burst
    // starts at its own ready time, not after the dropped bytes.
    EXPECT_EQ(tx.NextDeadline(), kT0 + 20ms);
}

}  // namespace
