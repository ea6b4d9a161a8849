// The window's processor use while it waits for a pulled adapter, against its
// use while polling a healthy board, in one run: the simulated board at
// 9600 bit/s polls for a while, then hangs up and never comes back. The
// waiting console does one stat a tick and nothing else, so its share
// should be a small fraction of polling's.
//
//   build/bench/bench_reconnect_wait [seconds per phase]
#include <sys/syscall.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchApplication.h"
#include "BenchBoard.h"
#include "Simulator.h"
#include "platform/Events.h"
#include "window/Memo.h"
#include "window/UHlav.h"

namespace {

// Time this thread has spent on a processor, in ns (the first field of its schedstat).
long long ThreadCpuNs()
{
    std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return ns;
}

void RunFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        platform::WaitForInputOrEvents(-1, uint32_t(std::max<qint64>(1, ms - t.elapsed())));
}

bool Logged(const TForm1& form, const QString& part)
{
    for (int i = 0; i < form.Memo1->Count(); ++i)
        if (form.Memo1->Line(i).contains(part))
            return true;
    return false;
}

struct Phase {
    double cpuMs;
    double wallMs;
};

Phase Measure(int ms)
{
    const long long cpu0 = ThreadCpuNs();
    QElapsedTimer t;
    t.start();
    RunFor(ms);
    return {double(ThreadCpuNs() - cpu0) / 1e6, double(t.elapsed())};
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    BenchApplication app(argc, argv);

    BenchBoard bench;
    sim::Simulator& board = bench.board;

    TForm1 form(bench.settings);
    form.show();
    RunFor(2500);  // the bring-up, then polling settles

    const Phase polling = Measure(seconds * 1000);

    sim::FaultSettings pulled;
    pulled.hangup_after = 1;  // and no return
    board.SetFaults(pulled);
    QElapsedTimer t;
    t.start();
    while (!Logged(form, QStringLiteral("has gone away")) && t.elapsed() < 10000)
        platform::WaitForInputOrEvents(-1, 50);
    if (!Logged(form, QStringLiteral("has gone away"))) {
        std::fprintf(stderr, "the console did not notice the hang-up within 10 s\n");
        return 1;
    }
    const Phase waiting = Measure(seconds * 1000);

    const double pollingShare = polling.cpuMs / polling.wallMs;
    const double waitingShare = waiting.cpuMs / waiting.wallMs;
    std::printf("window thread CPU, polling: %.1f ms in %.1f s = %.3f %% of one core\n", polling.cpuMs,
        polling.wallMs / 1000, 100 * pollingShare);
    std::printf("window thread CPU, waiting for the device: %.1f ms in %.1f s = %.3f %% of one core\n", waiting.cpuMs,
        waiting.wallMs / 1000, 100 * waitingShare);
    std::printf("waiting / polling: %.3f\n", pollingShare > 0 ? waitingShare / pollingShare : 0.0);

    form.StopPolling = true;
    return 0;
}
