// The system clock of Windows: QueryPerformanceCounter for the microseconds
// and the tick counter (one clock, so that the two agree), and the waits
// through win/Waitables.
#include "platform/Ticks.h"

#include <windows.h>

#include "platform/win/Waitables.h"

namespace platform {
namespace {

class PerformanceClock final : public Clock {
public:
    PerformanceClock()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);  // never fails since Windows XP
        frequency_ = uint64_t(f.QuadPart);
    }

    uint32_t Ticks() override { return uint32_t(Micros() / 1000u); }

    uint64_t Micros() override
    {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        const uint64_t count = uint64_t(c.QuadPart);
        // Whole seconds and the rest apart, so that the product never overflows.
        return count / frequency_ * 1000000u + count % frequency_ * 1000000u / frequency_;
    }

    void Sleep(uint32_t ms) override { win::SleepMicros(Micros(ms)); }

    bool WaitReadable(int fd, uint32_t ms) override { return WaitReadableMicros(fd, Micros(ms)); }

    bool WaitReadableMicros(int fd, uint32_t us) override
    {
        if (fd < 0) {
            win::SleepMicros(us);
            return false;
        }
        return win::WaitOn(fd, us);
    }

private:
    static uint32_t Micros(uint32_t ms) { return ms > UINT32_MAX / 1000u ? UINT32_MAX : ms * 1000u; }

    uint64_t frequency_ = 1;
};

}  // namespace

Clock& SystemClock()
{
    static PerformanceClock clock;
    return clock;
}

}  // namespace platform
