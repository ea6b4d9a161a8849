// The hook through which the core hands control to the window's event
// processing while it waits. The window installs a pump; without one
// (tests, tools) pending events are none and waits are plain sleeps.
#pragma once
#include <cstdint>

namespace platform {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Handles every pending window event, then returns.
    virtual void ProcessPending() = 0;
    // Handles window events as they come and returns when one was handled,
    // when fd (if >= 0) is readable, or when ms have passed, whichever is first.
    virtual void WaitForEvents(int fd, uint32_t ms) = 0;
};

void SetEventPump(EventPump* pump);  // nullptr removes it
void ProcessPendingEvents();

// The one wait of the window's thread: Delay and the exchange's waits are
// built on it. Returns after an event was handled, fd became readable, or ms
// passed. Without a pump it is the clock's own wait (Ticks.h), so a fake
// clock drives every wait.
void WaitForInputOrEvents(int fd, uint32_t ms);

// True while one of the two calls above is handling window events: a
// handler that runs now runs inside a wait of the core (an exchange, a
// bring-up's delay), which goes on after the handler has returned.
bool InsideWait();

}  // namespace platform
