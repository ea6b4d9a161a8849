// The wake-up timer on Windows: a waitable timer of high resolution where
// the system has one, registered as a platform wait so that Handle() is a
// number the waits and the window's event loop take.
#include "platform/WakeTimer.h"

#include <windows.h>

#include "platform/win/Waitables.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

WakeTimer::WakeTimer()
{
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!t)  // before Windows 10 1803: an ordinary timer, to the scheduler's tick
        t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!t)
        return;
    timer_ = t;
    fd_ = win::AddWaitable(
        [t](uint32_t us) { return WaitForSingleObject(t, (us + 999) / 1000) == WAIT_OBJECT_0; },
        [t] { return static_cast<void*>(t); });
}

WakeTimer::~WakeTimer()
{
    if (!timer_)
        return;
    win::RemoveWaitable(fd_);
    CloseHandle(HANDLE(timer_));
}

bool WakeTimer::Arm(uint32_t us)
{
    if (!timer_)
        return false;
    LARGE_INTEGER due;
    due.QuadPart = -int64_t(us == 0 ? 1 : us) * 10;  // relative, in 100 ns units
    return SetWaitableTimer(HANDLE(timer_), &due, 0, nullptr, nullptr, FALSE);
}

}  // namespace platform
