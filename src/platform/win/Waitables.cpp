// The registry of waitables, and the sleep the waits fall back to.
#include "platform/win/Waitables.h"

#include <windows.h>

#include <map>
#include <mutex>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::win {
namespace {

// Guards registry and nextNumber, and is released before a registered function is called.
std::mutex registryLock;
struct Waitable {
    WaitFunction wait;
    ArmFunction arm;
};
std::map<int, Waitable> registry;
int nextNumber = 1;

// One timer for the thread that sleeps.
HANDLE SleepTimer()
{
    // One timer per thread: arming a shared one would reset the wait another thread is in.
    thread_local HANDLE timer = HANDLE(NewFineTimer());
    return timer;
}

}  // namespace

void* NewFineTimer()
{
    // Systems that do not know the high-resolution flag refuse it, hence the second try without
    // it. Neither call asks for manual reset, so a wait that succeeds clears the signal.
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!t)
        t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    return t;
}

bool ArmFineTimer(void* timer, uint32_t us)
{
    LARGE_INTEGER due;
    // Widened before multiplying, as us * 10 would overflow 32 bits from about 429 seconds; 250 us
    // gives -2500.
    due.QuadPart = -int64_t(us == 0 ? 1 : us) * 10;  // relative, in 100 ns units
    return SetWaitableTimer(HANDLE(timer), &due, 0, nullptr, nullptr, FALSE);
}

int AddWaitable(WaitFunction wait, ArmFunction arm)
{
    std::lock_guard<std::mutex> hold(registryLock);
    const int number = nextNumber++;
    registry[number] = Waitable{std::move(wait), std::move(arm)};
    return number;
}

void RemoveWaitable(int number)
{
    std::lock_guard<std::mutex> hold(registryLock);
    registry.erase(number);
}

bool WaitOn(int number, uint32_t us)
{
    // The function is copied under the lock and called after its release; called under it, a long
    // wait would hold up AddWaitable, RemoveWaitable and other waits.
    WaitFunction wait;
    {
        std::lock_guard<std::mutex> hold(registryLock);
        if (const auto it = registry.find(number); it != registry.end())
            wait = it->second.wait;
    }
    if (!wait) {
        SleepMicros(us);
        return false;
    }
    return wait(us);
}

void* ArmWaitable(int number)
{
    ArmFunction arm;
    {
        std::lock_guard<std::mutex> hold(registryLock);
        if (const auto it = registry.find(number); it != registry.end())
            arm = it->second.arm;
    }
    return arm ? arm() : nullptr;
}

void SleepMicros(uint32_t us)
{
    // Without this, ArmFineTimer would turn 0 into a wait of 1 us.
    if (us == 0)
        return;
    HANDLE timer = SleepTimer();
    if (timer && ArmFineTimer(timer, us)) {
        WaitForSingleObject(timer, INFINITE);
        return;
    }
    Sleep((us + 999) / 1000);
}

}  // namespace platform::win
