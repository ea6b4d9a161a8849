// Millisecond stopwatch and the wait that keeps the window alive.
#pragma once
#include <cstdint>

class tTimer {
public:
    uint32_t GetTicks() const;
    static uint32_t TicksBetween(uint32_t From, uint32_t To) { return To - From; }
    void Start();
    bool Expired(uint16_t ms) const;

    uint32_t StartTicks = 0;
    uint64_t StartMicros = 0;  // the same start to the microsecond, for Delay
};

extern tTimer* DelayTimer;

// Returns after at least ms milliseconds, handling window events as they come
// (platform::WaitForInputOrEvents); even Delay(0) handles them once and waits 1 ms.
// Each wait keeps its own stopwatch: a Delay inside a handler run during this
// one does not lengthen it.
void Delay(uint16_t ms);
// Delay that also watches the descriptor fd (when >= 0): true when fd turned
// readable during the wait, which it does not end; from then on fd is not watched.
bool DelayWatching(uint16_t ms, int fd);

// Unit start: DelayTimer back to its first state.
void TimerW_Init();
