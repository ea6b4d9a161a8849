// A timer on a descriptor (Linux timerfd): armed for a span in microseconds,
// the descriptor turns readable when the span has passed, so an event loop
// that watches descriptors wakes for it to the microsecond.
#pragma once
#include <cstdint>

namespace platform {

class WakeTimer {
public:
    WakeTimer();  // Handle() is -1 when the system has no such timer
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    int Handle() const { return fd_; }
    // Readable once us microseconds from now have passed (at least 1); not
    // readable before, whatever an earlier arming left. One system call.
    bool Arm(uint32_t us);

private:
    int fd_ = -1;
};

}  // namespace platform
