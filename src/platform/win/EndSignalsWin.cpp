// The end of a session on Windows: Ctrl+C and Ctrl+Break in the console, the
// console window closed, the user logging off or the machine shutting down
// (SetConsoleCtrlHandler). The handler runs on a thread of its own that the
// system starts; it only sets an event, which the program's waits watch
// through win/Waitables, and reports the same numbers as the POSIX side:
// SIGINT for Ctrl+C and Ctrl+Break, SIGHUP for a closed console, SIGTERM for
// a log-off or shutdown.
#include "platform/EndSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/win/Waitables.h"

#ifndef SIGHUP
#define SIGHUP 1
#endif

namespace platform {
namespace {

HANDLE arrived = nullptr;  // set by the handler, reset when taken
HANDLE finished = nullptr;  // set when the program stops catching: its end is near
int number = -1;            // the waitable of `arrived`
std::atomic<int> pending{0};

// Windows ends the process when the handler of a closed console, a log-off
// or a shutdown returns (and after 5 s at the latest), so that handler waits
// for the program to end its session first, a little less than that.
constexpr DWORD CloseGraceMs = 4500;

BOOL WINAPI Handler(DWORD event)
{
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signal = SIGINT;
        break;
    case CTRL_CLOSE_EVENT:
        signal = SIGHUP;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal = SIGTERM;
        break;
    default:
        return FALSE;
    }
    int none = 0;
    // A second Ctrl+C while the first is being handled ends the program at
    // once, the default way (as on POSIX).
    if (!pending.compare_exchange_strong(none, signal) && signal == SIGINT)
        return FALSE;
    SetEvent(arrived);
    if (signal != SIGINT)
        WaitForSingleObject(finished, CloseGraceMs);
    return TRUE;
}

}  // namespace

int CatchEndSignals()
{
    if (number >= 0)
        return number;
    arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!arrived || !finished || !SetConsoleCtrlHandler(Handler, TRUE)) {
        if (arrived)
            CloseHandle(arrived);
        if (finished)
            CloseHandle(finished);
        arrived = finished = nullptr;
        return -1;
    }
    number = win::AddWaitable(
        [](uint32_t us) {
            // Whole milliseconds: the event's wait takes no finer time.
            return WaitForSingleObject(arrived, (us + 999) / 1000) == WAIT_OBJECT_0;
        },
        [] { return static_cast<void*>(arrived); });
    return number;
}

std::string EndSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "Ctrl+C";
    case SIGHUP:
        return "the console was closed";
    case SIGTERM:
        return "the session ended";
    default:
        return "signal " + std::to_string(signal);
    }
}

int TakeEndSignal()
{
    const int signal = pending.exchange(0);
    if (signal != 0 && arrived)
        ResetEvent(arrived);
    return signal;
}

// Windows raises no signal for a reader that went away: a write to a closed
// pipe fails with an error the program sees (EPIPE, EINVAL) and nothing ends it.
void IgnoreBrokenPipes() { }

void StopCatchingEndSignals()
{
    if (number < 0)
        return;
    SetConsoleCtrlHandler(Handler, FALSE);
    win::RemoveWaitable(number);
    number = -1;
    // A handler that waits for the end lets Windows go on now.
    SetEvent(finished);
}

}  // namespace platform
