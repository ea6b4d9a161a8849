// The numbers that the platform's waits take on Windows. The core hands a
// descriptor to every wait (Clock::WaitReadable, WaitForInputOrEvents); on
// Windows a COM port or the end-of-session event is no descriptor, so each
// registers how it is waited for and gets a number in its place. Numbers are
// never reused while the program runs, so a stale one waits for nothing.
#pragma once
#include <cstdint>
#include <functional>

namespace platform::win {

// Waits up to us microseconds; true when it ended because input waits.
using WaitFunction = std::function<bool(uint32_t us)>;
// For an event loop that waits on handles (the window's): readies and
// returns an event HANDLE that is signalled once input waits, at once when
// it waits already (or the source has ended: its reader finds that out).
// nullptr when there is nothing to wait on.
using ArmFunction = std::function<void*()>;

// A waitable without an arm function can only be waited for by WaitOn.
int AddWaitable(WaitFunction wait, ArmFunction arm = {});
void RemoveWaitable(int number);
// The event of `number` readied for one wait (ArmFunction), or nullptr.
void* ArmWaitable(int number);
// The registered wait of `number`; false (after sleeping the time) when no
// such number is registered.
bool WaitOn(int number, uint32_t us);

// A waitable timer of high resolution where the system has one (Windows 10
// 1803 and later), else an ordinary one, to the scheduler's tick; nullptr
// when none can be made. ArmFineTimer sets it to turn signalled us
// microseconds from now (at least 1), clearing an earlier expiry.
void* NewFineTimer();
bool ArmFineTimer(void* timer, uint32_t us);

// Sleeps us microseconds on a high-resolution waitable timer where the
// system has one, so that a wait shorter than the scheduler's tick is not
// stretched to it.
void SleepMicros(uint32_t us);

}  // namespace platform::win
