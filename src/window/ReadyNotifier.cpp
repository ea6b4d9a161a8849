// A descriptor's readability, through Qt's socket notifier.
#include "window/ReadyNotifier.h"

#include <QSocketNotifier>

TReadyNotifier::TReadyNotifier(int handle, std::function<void()> fired)
    : handle_(handle)
    , fired_(std::move(fired))
{
    auto* notifier = new QSocketNotifier(handle, QSocketNotifier::Read);
    notifier_.reset(notifier);
    // A new QSocketNotifier starts out enabled; this one stays off until Watch(true).
    notifier->setEnabled(false);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier] {
        // Switched off before the callback runs, so that a Watch(true) made inside fired_ stays in
        // force afterwards.
        notifier->setEnabled(false);
        fired_();
    });
}

TReadyNotifier::~TReadyNotifier() = default;

void TReadyNotifier::Watch(bool on) { static_cast<QSocketNotifier*>(notifier_.get())->setEnabled(on); }
