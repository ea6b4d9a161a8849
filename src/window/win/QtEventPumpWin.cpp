// The core's waits on Windows: one wait of the system for the window's
// messages, the handle of the input waited for and the wait's own timer
// (MsgWaitForMultipleObjectsEx). Qt's notifier of handles would post from a
// thread of the system's pool, delivered only at the event loop's next pass,
// so a pass would end without telling that the input came.
#include "window/QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <windows.h>

#include "platform/win/Waitables.h"

TQtEventPump::TQtEventPump() = default;

TQtEventPump::~TQtEventPump() = default;

void TQtEventPump::ChooseEventDispatcher() { }

void TQtEventPump::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

namespace {

// One pass: sleeps until the input's event or the timer is set, ms pass
// (INFINITE with a timer), or a message comes for the window (Qt's posted
// events and timers come as messages too), which is then handled. True when
// the input's event ended it.
bool WaitPass(HANDLE input, HANDLE timer, DWORD ms)
{
    HANDLE handles[2];
    DWORD count = 0;
    if (input)
        handles[count++] = input;
    if (timer)
        handles[count++] = timer;
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (input && woke == WAIT_OBJECT_0)
        return true;
    if (woke == WAIT_OBJECT_0 + count)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return false;
}

}  // namespace

bool TQtEventPump::WaitForEvents(int fd, uint32_t ms)
{
    return WaitForEventsMicros(fd, ms > UINT32_MAX / 1000 ? UINT32_MAX : ms * 1000);
}

// The wake timer is a waitable timer of high resolution: the wait's time is
// kept to the microsecond where the system can, not to the scheduler's tick.
bool TQtEventPump::WaitForEventsMicros(int fd, uint32_t us)
{
    HANDLE input = fd >= 0 ? HANDLE(platform::win::ArmWaitable(fd)) : nullptr;
    HANDLE timer = fineTimer.Handle() >= 0 ? HANDLE(platform::win::ArmWaitable(fineTimer.Handle())) : nullptr;
    if (timer && fineTimer.Arm(us))
        return WaitPass(input, timer, INFINITE);
    return WaitPass(input, nullptr, (us + 999) / 1000);  // no timer: the system's own wait, to the millisecond
}
