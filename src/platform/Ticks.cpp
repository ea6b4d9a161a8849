#include "platform/Ticks.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace platform {
namespace {

class SystemClock final : public Clock {
public:
    uint32_t Ticks() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
        return uint32_t(ms);  // the low 32 bits: wraps like the original counter
    }

    void Sleep(uint32_t ms) override
    {
        timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
    }

    void WaitReadable(int fd, uint32_t ms) override
    {
        if (fd < 0) {
            Sleep(ms);
            return;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(ms));
        // A hung-up or failing descriptor reports at once and for ever; sleep
        // the time anyway so that a caller's loop never spins.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            Sleep(ms);
    }
};

SystemClock systemClock;
Clock* current = &systemClock;

}  // namespace

Clock& CurrentClock() { return *current; }

void SetClock(Clock* clock) { current = clock ? clock : &systemClock; }

}  // namespace platform
