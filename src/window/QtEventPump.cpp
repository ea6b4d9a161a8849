// The core's waits as passes of Qt's event dispatcher: a window event, a
// watched descriptor or the wait's own timer ends each pass.
#include "window/QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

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

QSocketNotifier* TQtEventPump::NotifierFor(int fd)
{
    if (!notifier || notifierFd != fd) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        notifier->setEnabled(false);
        notifierFd = fd;
        // Its only job is to wake the dispatcher; the reader takes the byte.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            notifier->setEnabled(false);
            notifierFired = true;
        });
    }
    return notifier.get();
}

namespace {
// One blocking pass of the dispatcher.
void Block() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }
}  // namespace

// One blocking pass with `watched` switched on; true when it fired. A
// notifier switches itself off when it fires, so a descriptor that stays
// readable cannot wake the dispatcher again.
bool TQtEventPump::Pass(QSocketNotifier& watched, bool& fired)
{
    fired = false;
    watched.setEnabled(true);
    Block();
    watched.setEnabled(false);
    return fired;
}

bool TQtEventPump::WaitForEvents(int fd, uint32_t ms)
{
    wakeUp.start(int(ms));
    bool readable = false;
    if (fd >= 0)
        readable = Pass(*NotifierFor(fd), notifierFired);
    else
        Block();
    wakeUp.stop();
    return readable;
}

// Made at the first fine wait: a notifier needs the application's event
// dispatcher, which a pump may be made before.
QSocketNotifier* TQtEventPump::FineNotifier()
{
    if (!fineNotifier && fineTimer.Handle() >= 0) {
        fineNotifier = std::make_unique<QSocketNotifier>(fineTimer.Handle(), QSocketNotifier::Read);
        fineNotifier->setEnabled(false);
        QObject::connect(fineNotifier.get(), &QSocketNotifier::activated, fineNotifier.get(), [this] {
            fineNotifier->setEnabled(false);
            fineFired = true;
        });
    }
    return fineNotifier.get();
}

void TQtEventPump::WaitForEventsMicros(uint32_t us)
{
    if (!FineNotifier() || !fineTimer.Arm(us)) {
        WaitForEvents(-1, (us + 999) / 1000);  // no timer descriptor: the next millisecond
        return;
    }
    Pass(*fineNotifier, fineFired);
}
