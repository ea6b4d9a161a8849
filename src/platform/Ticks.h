// Millisecond tick counter, sleeps and the wait for a readable descriptor.
// The system clock is used unless a test installs its own (a fake clock).
#pragma once
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; 32 bits, wraps after about 49.7 days.
    virtual uint32_t Ticks() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Sleeps until the descriptor is readable or ms have passed; fd < 0 just sleeps.
    virtual void WaitReadable(int fd, uint32_t ms) = 0;
};

// The clock in force. SetClock(nullptr) restores the system clock.
Clock& CurrentClock();
void SetClock(Clock* clock);

inline uint32_t GetTickCount() { return CurrentClock().Ticks(); }
inline void SleepMs(uint32_t ms) { CurrentClock().Sleep(ms); }

}  // namespace platform
