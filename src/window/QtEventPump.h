// The window's event processing offered to the core's waits (Delay and the
// wait for answer bytes), so that the window stays responsive during them.
#pragma once
#include <QTimer>

#include <memory>

#include "platform/Events.h"
#include "platform/WakeTimer.h"
#include "window/ReadyNotifier.h"

class TQtEventPump final : public platform::EventPump {
public:
    TQtEventPump();
    ~TQtEventPump() override;

    // Chooses Qt's plain Unix event dispatcher for the application made
    // after this call (Windows has one dispatcher only). It builds its poll set anew on every pass, so a
    // watched descriptor is switched on and off without a system call; the
    // GLib dispatcher signals its wake-up descriptor for every such switch.
    static void ChooseEventDispatcher();

    void ProcessPending() override;
    // One blocking pass of Qt's event dispatcher: it sleeps until a window
    // event was handled, fd turned readable (on Windows: the platform wait
    // numbered fd has input), or ms passed. Nothing polls, so a
    // wait costs no processor time. A descriptor that has hung up ends the
    // wait as readable; its reader finds nothing and stops watching it.
    bool WaitForEvents(int fd, uint32_t ms) override;
    // The same to the microsecond: Qt's own timers round their waits up to
    // whole milliseconds, so this one wakes through a timer descriptor.
    bool WaitForEventsMicros(int fd, uint32_t us) override;

private:
    TReadyNotifier* NotifierFor(int fd);
    TReadyNotifier* FineNotifier();
    bool Pass(TReadyNotifier* device, TReadyNotifier* timer);

    QTimer wakeUp;
    std::unique_ptr<TReadyNotifier> notifier;  // kept for the descriptor last waited on
    platform::WakeTimer fineTimer;
    std::unique_ptr<TReadyNotifier> fineNotifier;  // on fineTimer, while a fine wait runs
    bool notifierFired = false;
};
