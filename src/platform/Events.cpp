// The hook through which the core's waits reach the window's event pump.
#include "platform/Events.h"

#include "platform/Ticks.h"

namespace platform {
namespace {
EventPump* pump = nullptr;
int waitDepth = 0;  // calls of the pump in progress

struct InWait {
    InWait() { ++waitDepth; }
    ~InWait() { --waitDepth; }
};
}  // namespace

void SetEventPump(EventPump* p) { pump = p; }

void ProcessPendingEvents()
{
    if (pump) {
        InWait in;
        pump->ProcessPending();
    }
}

bool WaitForInputOrEvents(int fd, uint32_t ms)
{
    if (pump) {
        InWait in;
        return pump->WaitForEvents(fd, ms);
    }
    return CurrentClock().WaitReadable(fd, ms);
}

bool WaitForInputOrEventsMicros(int fd, uint32_t us)
{
    if (pump) {
        InWait in;
        return pump->WaitForEventsMicros(fd, us);
    }
    return CurrentClock().WaitReadableMicros(fd, us);
}

bool InsideWait() { return waitDepth > 0; }

}  // namespace platform
