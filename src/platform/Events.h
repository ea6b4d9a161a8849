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
    // when fd (if >= 0) is readable, or when ms have passed, whichever is
    // first. True when fd turned readable (a descriptor that has hung up
    // counts as readable: its reader finds out that nothing comes).
    virtual bool WaitForEvents(int fd, uint32_t ms) = 0;
    // The same, its time given to the microsecond.
    virtual bool WaitForEventsMicros(int fd, uint32_t us) = 0;
};

void SetEventPump(EventPump* pump);  // nullptr removes it
void ProcessPendingEvents();

// The one wait of the window's thread: Delay and the exchange's waits are
// built on it. Returns after an event was handled, fd became readable, or ms
// passed; true when fd turned readable. Without a pump it is the clock's own
// wait (Ticks.h), so a fake clock drives every wait.
bool WaitForInputOrEvents(int fd, uint32_t ms);
// The same for a wait whose end is known closer than a millisecond (the
// last byte of an answer on the line, the rest of a pause).
bool WaitForInputOrEventsMicros(int fd, uint32_t us);

// True while one of the two calls above is handling window events: a
// handler that runs now runs inside a wait of the core (an exchange, a
// bring-up's delay), which goes on after the handler has returned.
bool InsideWait();

}  // namespace platform
