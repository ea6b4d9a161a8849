#include "support/TimerW.h"

#include "platform/Events.h"
#include "platform/Ticks.h"

tTimer* DelayTimer = nullptr;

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
    DelayTimer->Start();
    do {
        platform::ProcessPendingEvents();
        platform::SleepMs(1);
    } while (!DelayTimer->Expired(ms));
}

void TimerW_Init()
{
    if (!DelayTimer)
        DelayTimer = new tTimer;  // lives until the program ends
}
