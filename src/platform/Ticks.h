// Millisecond tick counter, a microsecond clock, sleeps and the wait for a
// readable descriptor. The system clock is used unless a test installs its
// own (a fake clock).
#pragma once
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; 32 bits, wraps after about 49.7 days.
    virtual uint32_t Ticks() = 0;
    // Microseconds since an arbitrary start, on the same clock as Ticks().
    virtual uint64_t Micros() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Sleeps until the descriptor is readable or ms have passed; fd < 0 just
    // sleeps. True when it ended because a byte waits on fd.
    virtual bool WaitReadable(int fd, uint32_t ms) = 0;
    // The same, its time given to the microsecond.
    virtual bool WaitReadableMicros(int fd, uint32_t us) = 0;
};

// The clock in force (TicksClock.cpp). SetClock(nullptr) restores the
// system clock.
Clock& CurrentClock();
void SetClock(Clock* clock);
// The system's own clock (Ticks.cpp, win/TicksWin.cpp).
Clock& SystemClock();

inline uint32_t GetTickCount() { return CurrentClock().Ticks(); }
inline uint64_t GetMicros() { return CurrentClock().Micros(); }
inline void SleepMs(uint32_t ms) { CurrentClock().Sleep(ms); }

}  // namespace platform
