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

void WaitForInputOrEvents(int fd, uint32_t ms)
{
    if (pump)
        pump->WaitForEvents(fd, ms);
    else
        CurrentClock().WaitReadable(fd, ms);
}

}  // namespace platform
