#include "support/TimerW.h"

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace {
tTimer delayTimer;
}

// The unit's stopwatch, as the board's documentation defines it. Delay times
// each wait with a stopwatch of its own, so that a nested wait cannot restart
// the one an outer wait is timing; nothing reads this one.
tTimer* DelayTimer = &delayTimer;

uint32_t tTimer::GetTicks() const { return platform::GetTickCount(); }

void tTimer::Start()
{
    StartTicks = GetTicks();
    StartMicros = platform::GetMicros();
}

bool tTimer::Expired(uint16_t ms) const
{
    // The difference modulo 2^32 stays right across a wrap of the counter.
    const auto elapsed = int32_t(TicksBetween(StartTicks, GetTicks()));
    return elapsed >= int32_t(ms);
}

void Delay(uint16_t ms) { DelayWatching(ms, -1); }

bool DelayWatching(uint16_t ms, int fd)
{
    // Each pass handles window events and sleeps until one comes or the
    // time left has passed. The first waits the whole time, at least 1 ms;
    // what an event leaves of it is waited to the microsecond, so the wait is
    // neither cut short nor lengthened by the millisecond steps of the
    // window's timers. Each wait has its own stopwatch, so a handler's own
    // Delay (run inside this one) does not stretch it. A descriptor that has
    // turned readable stays so: watching it on would end every pass at once.
    bool readable = false;
    tTimer stopwatch;
    stopwatch.Start();
    const uint64_t length = uint64_t(ms) * 1000;
    bool first = true;
    for (;;) {
        const uint64_t passed = platform::GetMicros() - stopwatch.StartMicros;
        if (!first && passed >= length)
            return readable;
        const int watched = readable ? -1 : fd;
        const bool woke = first ? platform::WaitForInputOrEvents(watched, ms > 1 ? ms : 1u)
                                : platform::WaitForInputOrEventsMicros(watched, uint32_t(length - passed));
        readable = readable || woke;
        first = false;
    }
}

void TimerW_Init() { DelayTimer->StartTicks = 0; }
