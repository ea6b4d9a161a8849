// A timer on a descriptor (Linux timerfd; on Windows a waitable timer, its
// handle the number of a platform wait): armed for a span in microseconds,
// it turns readable when the span has passed, so an event loop that watches
// descriptors (or handles) wakes for it to the microsecond.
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
#if defined(_WIN32)
    void* timer_ = nullptr;  // the waitable timer; fd_ is its number for the platform's waits
#endif
};

}  // namespace platform
