// The system clock of POSIX behind the tick counter, the microsecond clock
// and the waits: CLOCK_MONOTONIC, and ppoll for a descriptor.
#include "platform/Ticks.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace platform {
namespace {

void Nap(timespec ts)
{
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
}

class MonotonicClock final : public Clock {
public:
    uint32_t Ticks() override
    {
        return uint32_t(Micros() / 1000u);  // the low 32 bits: wraps like the original counter
    }

    uint64_t Micros() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    }

    void Sleep(uint32_t ms) override { Nap({time_t(ms / 1000), long(ms % 1000) * 1000000L}); }

    bool WaitReadable(int fd, uint32_t ms) override
    {
        return Wait(fd, {time_t(ms / 1000), long(ms % 1000) * 1000000L});
    }

    bool WaitReadableMicros(int fd, uint32_t us) override
    {
        return Wait(fd, {time_t(us / 1000000u), long(us % 1000000u) * 1000L});
    }

private:
    static bool Wait(int fd, timespec span)
    {
        if (fd < 0) {
            Nap(span);
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ppoll(&p, 1, &span, nullptr);
        // A hung-up or failing descriptor reports at once and for ever; sleep
        // the time anyway so that a caller's loop never spins.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            Nap(span);
            return false;
        }
        return r > 0;
    }
};

}  // namespace

Clock& SystemClock()
{
    static MonotonicClock clock;
    return clock;
}

}  // namespace platform
