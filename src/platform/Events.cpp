#include "platform/Events.h"

#include "platform/Ticks.h"

namespace platform {
namespace {
EventPump* pump = nullptr;
}

void SetEventPump(EventPump* p) { pump = p; }

void ProcessPendingEvents()
{
    if (pump)
        pump->ProcessPending();
}

bool WaitForInputOrEvents(int fd, uint32_t ms)
{
    return pump ? pump->WaitForEvents(fd, ms) : CurrentClock().WaitReadable(fd, ms);
}

void WaitForEventsMicros(uint32_t us)
{
    if (pump)
        pump->WaitForEventsMicros(us);
    else
        CurrentClock().SleepMicros(us);
}

}  // namespace platform
