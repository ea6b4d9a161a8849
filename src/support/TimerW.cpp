#include "support/TimerW.h"

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace {
tTimer delayTimer;
}

// Static storage, so that a wait works in every program and test, also one
// that starts no units.
tTimer* DelayTimer = &delayTimer;

uint32_t tTimer::GetTicks() const { return platform::GetTickCount(); }

void tTimer::Start() { StartTicks = GetTicks(); }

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
    // time left has passed, at least 1 ms. A handler's own Delay restarts the
    // shared stopwatch, so a nested wait can only lengthen this one. A
    // descriptor that has turned readable stays so: watching it on would
    // end every pass at once.
    bool readable = false;
    DelayTimer->Start();
    do {
        const auto left = int32_t(ms) - int32_t(tTimer::TicksBetween(DelayTimer->StartTicks, DelayTimer->GetTicks()));
        if (platform::WaitForInputOrEvents(readable ? -1 : fd, left > 1 ? uint32_t(left) : 1u))
            readable = true;
    } while (!DelayTimer->Expired(ms));
    return readable;
}

void TimerW_Init() { DelayTimer->StartTicks = 0; }
