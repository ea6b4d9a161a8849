// The hook through which the core's waits reach the window's event pump.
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

bool WaitForInputOrEventsMicros(int fd, uint32_t us)
{
    return pump ? pump->WaitForEventsMicros(fd, us) : CurrentClock().WaitReadableMicros(fd, us);
}

}  // namespace platform
