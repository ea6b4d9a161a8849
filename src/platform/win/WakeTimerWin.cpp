// The wake-up timer on Windows: a waitable timer of high resolution where
// the system has one (win::NewFineTimer), registered as a platform wait so that Handle() is a
// number the waits and the window's event loop take.
#include "platform/WakeTimer.h"

#include <windows.h>

#include "platform/win/Waitables.h"

namespace platform {

WakeTimer::WakeTimer()
{
    HANDLE t = HANDLE(win::NewFineTimer());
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
    return timer_ && win::ArmFineTimer(timer_, us);
}

}  // namespace platform
