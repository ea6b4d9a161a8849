// A platform wait's event, through Qt's notifier of Windows handles (the end
// signals' event, for the end of a session). The event is readied anew for
// each watch, and set at once when what it stands for is there already. Qt
// delivers the activation, posted from a thread of the system's pool, at the
// event loop's next pass: good for the loop of the window, too late for one
// pass of a wait of the core, which waits on its handles itself
// (win/QtEventPumpWin.cpp).
#include "window/ReadyNotifier.h"

#include <QWinEventNotifier>

#include "platform/win/Waitables.h"

TReadyNotifier::TReadyNotifier(int handle, std::function<void()> fired)
    : handle_(handle)
    , fired_(std::move(fired))
{
    auto* notifier = new QWinEventNotifier();
    notifier_.reset(notifier);
    QObject::connect(notifier, &QWinEventNotifier::activated, notifier, [this, notifier] {
        notifier->setEnabled(false);
        fired_();
    });
}

TReadyNotifier::~TReadyNotifier() = default;

void TReadyNotifier::Watch(bool on)
{
    auto* notifier = static_cast<QWinEventNotifier*>(notifier_.get());
    if (!on) {
        notifier->setEnabled(false);
        return;
    }
    // Nothing to wait on: the wait ends by its time or a window event.
    void* event = platform::win::ArmWaitable(handle_);
    if (!event)
        return;
    if (notifier->handle() != event) {
        notifier->setEnabled(false);
        notifier->setHandle(event);
    }
    notifier->setEnabled(true);
}
