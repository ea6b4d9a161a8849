#include "protocol/Turnaround.h"

#include <algorithm>

namespace {
// The board's own jitter and the lateness of the machine that wakes the
// reader: half a millisecond, and more for a slow board. (A quarter was
// too short for a simulated board on a loaded machine: 0.4 second waits a
// tick in one bench run.)
constexpr uint64_t MarginMicros = 500;
constexpr uint64_t MarginShare = 16;
}  // namespace

uint64_t TTurnaround::Fastest() const
{
    const size_t n = std::min(count_, Kept);
    return n == 0 ? 0 : *std::min_element(kept_, kept_ + n);
}

uint64_t TTurnaround::AimMicros() const
{
    const uint64_t fastest = Fastest();
    return fastest + MarginMicros + fastest / MarginShare;
}

void TTurnaround::Measured(uint64_t us)
{
    kept_[count_ % Kept] = us;
    ++count_;
    missed_ = false;
}

void TTurnaround::Confirmed()
{
    if (Known())
        Measured(Fastest());
}
