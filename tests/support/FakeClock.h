// A settable millisecond clock for tests. Constructing one installs it as the
// platform clock (platform::SetClock); destroying it puts back the clock that
// was in force before. No real time passes in its sleeps and waits.
#pragma once
#include <cstdint>
#include <stdexcept>

#include "ThisSystem.h"
#include "platform/Ticks.h"

class FakeClock : public platform::Clock {
public:
    explicit FakeClock(uint32_t start = 0)
        : now(start)
        , previous_(&platform::CurrentClock())
    {
        platform::SetClock(this);
    }
    ~FakeClock() override { platform::SetClock(previous_); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Returns the count, then advances it by the step per read (0 unless set),
    // so that code busy-waiting on the counter moves on.
    uint32_t Ticks() override
    {
        ++reads;
        if (readLimit_ != 0 && reads > readLimit_)
            throw std::runtime_error("FakeClock: read more often than the test allows");
        const uint32_t t = now;
        now += step_;
        return t;
    }

    // The count in microseconds: `now` and what SleepMicros added below a millisecond.
    uint64_t Micros() override { return uint64_t(now) * 1000u + subMicros_; }

    void Sleep(uint32_t ms) override
    {
        now += ms;
        slept += ms;
    }

    void SleepMicros(uint32_t us)
    {
        const uint64_t total = uint64_t(subMicros_) + us;
        now += uint32_t(total / 1000u);
        slept += uint32_t(total / 1000u);
        subMicros_ = uint32_t(total % 1000u);
    }

    // Returns at once, with no time passed, when a byte waits on fd (true);
    // otherwise the whole wait passes (also on a hung-up descriptor, which
    // polls readable with nothing to read). With SetRealWaitMs a real wait of
    // up to that long is made first, for data that another thread is about
    // to deliver.
    bool WaitReadable(int fd, uint32_t ms) override
    {
        if (fd >= 0 && this_system::InputWaits(fd, realWaitMs_))
            return true;
        now += ms;
        return false;
    }
    // The same to the microsecond.
    bool WaitReadableMicros(int fd, uint32_t us) override
    {
        if (fd >= 0 && this_system::InputWaits(fd, 0))
            return true;
        SleepMicros(us);
        return false;
    }

    void Advance(uint32_t ms) { now += ms; }
    // Each read of Ticks() advances the count by `step` after returning it.
    void SetStepPerRead(uint32_t step) { step_ = step; }
    // Ticks() throws once it has been read n more times, so a wait that
    // would never end fails the test instead of hanging it (0: no limit).
    void FailAfterReads(uint64_t n) { readLimit_ = n == 0 ? 0 : reads + n; }
    void SetRealWaitMs(int ms) { realWaitMs_ = ms; }

    uint32_t now;        // the count
    uint32_t slept = 0;  // milliseconds passed in Sleep
    uint64_t reads = 0;  // calls of Ticks()

private:
    platform::Clock* previous_;
    uint32_t subMicros_ = 0;
    uint32_t step_ = 0;
    uint64_t readLimit_ = 0;
    int realWaitMs_ = 0;
};
