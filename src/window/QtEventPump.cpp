// The core's waits as passes of Qt's event dispatcher: a window event, a
// watched descriptor or the wait's own timer ends each pass.
#include "window/QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

TQtEventPump::TQtEventPump()
{
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
}

TQtEventPump::~TQtEventPump() = default;

void TQtEventPump::ChooseEventDispatcher()
{
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

void TQtEventPump::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TReadyNotifier* TQtEventPump::NotifierFor(int fd)
{
    // Its only job is to wake the dispatcher; the reader takes the byte.
    if (!notifier || notifier->Handle() != fd)
        notifier = std::make_unique<TReadyNotifier>(fd, [this] { notifierFired = true; });
    return notifier.get();
}

// One blocking pass of the dispatcher with the notifiers given switched on;
// true when the device's fired. A notifier switches itself off when it
// fires, so a descriptor that stays readable cannot wake the dispatcher again.
bool TQtEventPump::Pass(TReadyNotifier* device, TReadyNotifier* timer)
{
    if (device)
        notifierFired = false;  // a pass that watches no device leaves an outer one's word alone
    for (TReadyNotifier* n : {device, timer})
        if (n)
            n->Watch(true);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    for (TReadyNotifier* n : {device, timer})
        if (n)
            n->Watch(false);
    return device && notifierFired;
}

bool TQtEventPump::WaitForEvents(int fd, uint32_t ms)
{
    wakeUp.start(int(ms));
    const bool readable = Pass(fd >= 0 ? NotifierFor(fd) : nullptr, nullptr);
    wakeUp.stop();
    return readable;
}

// Made at the first fine wait: a notifier needs the application's event
// dispatcher, which a pump may be made before.
TReadyNotifier* TQtEventPump::FineNotifier()
{
    if (!fineNotifier && fineTimer.Handle() >= 0)
        fineNotifier = std::make_unique<TReadyNotifier>(fineTimer.Handle(), [] {});
    return fineNotifier.get();
}

bool TQtEventPump::WaitForEventsMicros(int fd, uint32_t us)
{
    TReadyNotifier* timer = FineNotifier();
    if (!timer || !fineTimer.Arm(us))  // no timer descriptor: the next millisecond
        return WaitForEvents(fd, (us + 999) / 1000);
    return Pass(fd >= 0 ? NotifierFor(fd) : nullptr, timer);
}
