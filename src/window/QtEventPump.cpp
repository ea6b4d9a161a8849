#include "window/QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <poll.h>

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
        notifierFd = fd;
        // Its only job is to wake the dispatcher; the reader takes the byte.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
            [n = notifier.get()] { n->setEnabled(false); });
    }
    return notifier.get();
}

namespace {
// A device that has hung up (an adapter pulled out) stays "readable" for
// ever without delivering a byte; watching it would turn the wait into a spin.
bool HungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}
}  // namespace

void TQtEventPump::WaitForEvents(int fd, uint32_t ms)
{
    QSocketNotifier* n = fd >= 0 && !HungUp(fd) ? NotifierFor(fd) : nullptr;
    if (n)
        n->setEnabled(true);
    wakeUp.start(int(ms));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wakeUp.stop();
    if (n)
        n->setEnabled(false);
}
