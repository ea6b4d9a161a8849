// The timerfd behind WakeTimer.
#include "platform/WakeTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

WakeTimer::WakeTimer()
    : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
}

WakeTimer::~WakeTimer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool WakeTimer::Arm(uint32_t us)
{
    if (fd_ < 0)
        return false;
    // Setting the timer also clears an expiry that nobody read, so the
    // descriptor is readable only for this arming.
    if (us == 0)
        us = 1;
    itimerspec span{};
    span.it_value.tv_sec = time_t(us / 1000000u);
    span.it_value.tv_nsec = long(us % 1000000u) * 1000L;
    return timerfd_settime(fd_, 0, &span, nullptr) == 0;
}

}  // namespace platform
