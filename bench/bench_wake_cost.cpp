// What one sleep and wake-up costs in processor time on this machine: bare,
// and as a pass of Qt's event dispatcher ended by its own timer or by a timer
// descriptor. Every wait of the console is one of these, so their count sets
// a floor under its processor use (docs/performance.md).
//
//   build/bench/bench_wake_cost [waits]      (default 500 waits of 2 ms each)
#include <poll.h>
#include <time.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/WakeTimer.h"
#include "window/QtEventPump.h"

namespace {

double Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Processor and wall time per wait, in microseconds.
void Measure(const char* what, int waits, const std::function<void()>& wait)
{
    const double cpu = Now(CLOCK_THREAD_CPUTIME_ID);
    const double wall = Now(CLOCK_MONOTONIC);
    for (int i = 0; i < waits; ++i)
        wait();
    std::printf("%-48s %6.1f us of processor time per wait (%.0f us long)\n", what,
        (Now(CLOCK_THREAD_CPUTIME_ID) - cpu) / waits, (Now(CLOCK_MONOTONIC) - wall) / waits);
}

void Pass() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

}  // namespace

int main(int argc, char** argv)
{
    const int waits = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    TQtEventPump::ChooseEventDispatcher();
    QCoreApplication app(argc, argv);

    Measure("nanosleep, 2 ms", waits, [] {
        timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
    });
    Measure("ppoll with no descriptor, 2 ms", waits, [] {
        timespec t{0, 2'000'000};
        ppoll(nullptr, 0, &t, nullptr);
    });
    Measure("ppoll that returns at once (no sleep)", waits, [] {
        timespec t{0, 0};
        ppoll(nullptr, 0, &t, nullptr);
    });

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    Measure("Qt dispatcher pass ended by a QTimer, 2 ms", waits, [&] {
        timer.start(2);
        Pass();
        timer.stop();
    });

    platform::WakeTimer fine;
    QSocketNotifier notifier(fine.Handle(), QSocketNotifier::Read);
    notifier.setEnabled(false);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { notifier.setEnabled(false); });
    Measure("Qt dispatcher pass ended by a timer descriptor", waits, [&] {
        fine.Arm(2000);
        notifier.setEnabled(true);
        Pass();
        notifier.setEnabled(false);
    });
    return 0;
}
