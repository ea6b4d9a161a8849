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

void Delay(uint16_t ms)
{
    // Each pass handles window events and sleeps until one comes or the
    // time left has passed, at least 1 ms. A handler's own Delay restarts the
    // shared stopwatch, so a nested wait can only lengthen this one.
    DelayTimer->Start();
    do {
        const auto left = int32_t(ms) - int32_t(tTimer::TicksBetween(DelayTimer->StartTicks, DelayTimer->GetTicks()));
        platform::WaitForInputOrEvents(-1, left > 1 ? uint32_t(left) : 1u);
    } while (!DelayTimer->Expired(ms));
}

void TimerW_Init() { DelayTimer->StartTicks = 0; }
