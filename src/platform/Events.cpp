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

void WaitForInputOrEvents(int fd, uint32_t ms)
{
    if (pump) {
        InWait in;
        pump->WaitForEvents(fd, ms);
    } else {
        CurrentClock().WaitReadable(fd, ms);
    }
}

bool InsideWait() { return waitDepth > 0; }

}  // namespace platform
