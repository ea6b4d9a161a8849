// The log page at length: the cost of one more line, and the memory, after
// 200 000 lines against after 1 000. The lines are the five answers of a tick
// as "Odpovedi" logs them, fed straight to the log with the log page shown
// and painted after every tick's five, so that hours of polling take seconds.
//
//   build/bench/bench_logpage [lines]      (default 200000)
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchApplication.h"
#include "platform/Events.h"
#include "support/CRTmemo.h"
#include "window/Memo.h"
#include "window/QtEventPump.h"
#include "window/UHlav.h"

namespace {

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double ResidentMb()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// count decimal digits of n, least significant first, as the board sends numbers.
std::string Digits(unsigned long n, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i, n /= 10)
        s.push_back(char('0' + n % 10));
    return s;
}

// The answers of one tick with the default queries, changing as a board's do.
void LogOneTick(unsigned long tick)
{
    LogLine("M1F1" + Digits(tick, 7) + Digits(0, 21) + "0F0" + Digits(0, 28));
    LogLine("C" + Digits(tick / 4, 12));
    LogLine("S" + Digits(tick * 236, 7) + Digits(0, 7));
    LogLine("V" + Digits(tick / 40, 4));
    LogLine("T" + Digits(2300 + tick % 7, 4));
}

void RunEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        platform::WaitForInputOrEvents(-1, uint32_t(ms - t.elapsed()));
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned long lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    BenchApplication app(argc, argv);

    // COM1 leads nowhere: the link waits for its device and exchanges nothing.
    const auto dir = std::filesystem::temp_directory_path() / ("merovin-logpage-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string settings = (dir / "Merovin.ini").string();
    std::ofstream(settings) << "[Ports]\nCOM1=" << (dir / "no-board").string() << "\n";

    TForm1 form(settings);
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);  // the operator watches the log
    RunEventsFor(1500);                                   // the bring-up, with its one-second pause
    form.Button3->click();                                // "Stop": no tick runs meanwhile
    RunEventsFor(300);

    // Cost per line over a batch of ticks after `after` lines, each tick
    // painted before the next.
    constexpr unsigned long Batch = 2000;
    unsigned long fed = 0;
    unsigned long tick = 0;
    const auto feedTo = [&](unsigned long total) {
        while (fed < total) {
            LogOneTick(tick++);
            fed += 5;
            platform::ProcessPendingEvents();
        }
    };
    const auto costPerLineUs = [&](unsigned long after) {
        feedTo(after);
        const double cpu0 = ThreadCpuMs();
        feedTo(after + Batch);
        return (ThreadCpuMs() - cpu0) * 1000.0 / double(Batch);
    };

    const double early = costPerLineUs(1000);
    const double rssEarly = ResidentMb();
    const double late = costPerLineUs(lines);
    const double rssLate = ResidentMb();
    const int kept = form.Memo1->Count();
    // A young page once more, cleared as "Clear" does: the machine's load may
    // have changed meanwhile, so the late figure is held against both.
    form.Button1->click();
    fed = 0;
    const double earlyAgain = costPerLineUs(1000);
    const double young = (early + earlyAgain) / 2;

    std::printf("log page, %d lines kept: cost per line after 1 000 lines %.1f us (and %.1f us on the page cleared "
                "afterwards), after %lu lines %.1f us: ratio %.3f\n",
        kept, early, earlyAgain, lines, late, late / young);
    std::printf("resident memory after 1 000 lines %.1f MB, after %lu lines %.1f MB: ratio %.3f\n", rssEarly, lines,
        rssLate, rssLate / rssEarly);

    std::filesystem::remove_all(dir);
    return 0;
}
