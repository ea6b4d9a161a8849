// Polling against the simulated board at 9600 bit/s: tick period against the
// line's own limit, processor use of the window thread, and how soon an
// operator's event is handled while an exchange waits. Figures are ratios
// and distributions from one run; the machine may be busy.
//
//   build/bench/bench_polling [seconds]
//   BENCH_IDLE=1 build/bench/bench_polling   (no queries ticked: the window's own cost)
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchApplication.h"
#include "BenchBoard.h"
#include "Simulator.h"
#include "platform/Events.h"
#include "window/UHlav.h"

namespace {

double ThreadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    BenchApplication app(argc, argv);

    BenchBoard bench;
    sim::Simulator& board = bench.board;

    TForm1 form(bench.settings);
    form.show();
    if (std::getenv("BENCH_IDLE"))  // ticks that exchange nothing: the window's own cost
        for (QCheckBox* c :
            {form.CheckBoxMezi, form.CheckBoxCas, form.CheckBoxStop, form.CheckBoxVstupy, form.CheckBoxTemp})
            c->setChecked(false);

    // Let the bring-up finish and polling settle.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2500)
        platform::WaitForInputOrEvents(-1, 50);

    // Phase 1: polling alone, for the tick period and the processor use.
    const size_t firstFrame = board.RecordedFrames().size();
    const double cpu0 = ThreadCpuSeconds();
    t.restart();
    while (t.elapsed() < seconds * 1000)
        platform::WaitForInputOrEvents(-1, 100);
    const double wall = double(t.elapsed()) / 1000.0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    const size_t lastFrame = board.RecordedFrames().size();

    // Phase 2: operator events posted from another thread every 37 ms while
    // polling goes on; each records how long it waited to be handled.
    std::vector<double> latencyMs;
    std::atomic<bool> running{true};
    std::thread poster([&] {
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(37));
            const auto posted = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                &form,
                [&latencyMs, posted] {
                    latencyMs.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count());
                },
                Qt::QueuedConnection);
        }
    });
    t.restart();
    while (t.elapsed() < std::max(5, seconds / 3) * 1000)
        platform::WaitForInputOrEvents(-1, 100);
    running = false;
    poster.join();
    platform::ProcessPendingEvents();

    // Tick period: time between successive lap queries, the first query of a tick.
    const auto frames = board.RecordedFrames();
    std::vector<double> periods;
    std::chrono::system_clock::time_point last{};
    for (size_t i = firstFrame; i < lastFrame; ++i) {
        if (frames[i].frame.text != "4")
            continue;
        if (last.time_since_epoch().count())
            periods.push_back(std::chrono::duration<double, std::milli>(frames[i].time - last).count());
        last = frames[i].time;
    }
    // The line's own limit: 100 ms, and per exchange request and answer at
    // 10 bits per character and 2 ms of rest before the send, except for the
    // first, after the 100 ms.
    const int requestBytes = 5 * 5;
    const int answerBytes = (63 + 4) + (13 + 4) + (15 + 4) + (5 + 4) + (5 + 4);
    const double lineMs = double(requestBytes + answerBytes) * 10.0 * 1000.0 / 9600.0;
    const double limit = 100.0 + 4 * 2.0 + lineMs;
    const double limitAnswersOnly = 100.0 + 4 * 2.0 + double(answerBytes) * 10.0 * 1000.0 / 9600.0;

    std::printf("run: %.1f s, %zu ticks\n", wall, periods.size());
    std::printf("tick period: median %.1f ms, p95 %.1f ms\n", Median(periods), Percentile(periods, 0.95));
    std::printf("line limit: %.1f ms (both directions at 9600), %.1f ms (answers only: a pseudo-terminal "
                "delivers the request at once)\n",
        limit, limitAnswersOnly);
    std::printf("period / limit: %.3f (both directions), %.3f (answers only)\n", Median(periods) / limit,
        Median(periods) / limitAnswersOnly);
    std::printf(
        "window thread CPU while polling: %.3f s in %.1f s = %.2f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
    std::printf("operator event handled after: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu events)\n",
        Median(latencyMs), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0), latencyMs.size());

    form.StopPolling = true;
    return 0;
}
