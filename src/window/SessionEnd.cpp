// The session-ending signals, taken from their self-pipe in the event loop.
#include "window/SessionEnd.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

#include "platform/EndSignals.h"
#include "platform/Events.h"
#include "window/ReadyNotifier.h"
#include "window/UHlav.h"

TSessionEnd::TSessionEnd(TForm1& form, std::function<void(int status)> endNow)
    : form_(form)
    , endNow_(std::move(endNow))
{
    const int fd = platform::CatchEndSignals();
    if (fd < 0)
        return;  // the signals keep their default action: the program ends at once
    notifier_ = std::make_unique<TReadyNotifier>(fd, [this] { SignalCame(); });
    notifier_->Watch(true);
}

TSessionEnd::~TSessionEnd()
{
    notifier_.reset();
    platform::StopCatchingEndSignals();
}

void TSessionEnd::SignalCame()
{
    const int signo = platform::TakeEndSignal();
    notifier_->Watch(true);  // it switched itself off when it fired
    if (signo == 0 || status_)
        return;
    const std::string failure = form_.CloseAtSessionEnd();
    if (!failure.empty())
        std::fprintf(stderr, "merovin: %s (ending on %s)\n", failure.c_str(),
            platform::EndSignalName(signo).c_str());
    status_ = failure.empty() ? 0 : 1;
    // From inside a wait the event loop is reached only when the exchange (up
    // to five answer waits of 0.4 s in a tick), the bring-up's pause or the
    // modal box is over; the session does not wait for that.
    if (platform::InsideWait() || QThread::currentThread()->loopLevel() > 1)
        endNow_(*status_);
    else
        QCoreApplication::exit(*status_);
}

// moc's code for the Qt class of SessionEnd.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_SessionEnd.cpp"
