// Measures the rate at which the board simulator sends at --baud 9600:
// 10 bits a character gives 960 bytes a second. Two runs of about 30 s:
//   1. answers back to back: many lap-time requests sent at once, so the
//      answers queue up and the line never rests;
//   2. one steady stream of stray bytes (the noise fault) for 30 s.
// Prints bytes/s over the whole run (first byte to last), the largest gap
// between two reads, and the CPU time of the whole process (simulator and reader).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "PtyPeer.h"
#include "Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using simtest::Request;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    std::size_t bytes = 0;
    double seconds = 0;  // first byte to last byte
    double max_gap_ms = 0;
};

// Reads until `expected` bytes came or the line is quiet for 2 s.
Result Receive(int fd, std::size_t expected)
{
    Result r;
    Clock::time_point first{}, last{};
    std::uint8_t buf[4096];
    while (r.bytes < expected) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        const auto now = Clock::now();
        if (r.bytes == 0) {
            first = now;
        } else {
            r.max_gap_ms = std::max(r.max_gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
        }
        last = now;
        r.bytes += static_cast<std::size_t>(n);
    }
    r.seconds = std::chrono::duration<double>(last - first).count();
    return r;
}

void Report(const char* what, const Result& r, double cpu)
{
    // The first read holds the first byte only; the rate counts the bytes after it.
    const double rate = r.seconds > 0 ? static_cast<double>(r.bytes - 1) / r.seconds : 0;
    std::printf("%-28s %7zu bytes in %7.3f s = %7.2f B/s (line: 960 B/s, %+.3f%%), "
                "largest gap between reads %.2f ms, CPU %.3f s\n",
        what, r.bytes, r.seconds, rate, (rate / 960.0 - 1.0) * 100.0, r.max_gap_ms, cpu);
}

}  // namespace

int main()
{
    sim::Options o;
    o.baud = 9600;
    sim::Simulator s(o);
    s.Start();
    const int fd = ::open(s.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    // 1. Answers back to back: 430 lap answers of 67 bytes, about 30 s of line.
    constexpr int kRequests = 430;
    std::vector<std::uint8_t> all;
    for (int i = 0; i < kRequests; ++i) {
        const auto f = Request('0', "4");
        all.insert(all.end(), f.begin(), f.end());
    }
    double cpu0 = CpuSeconds();
    if (::write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
        std::perror("write");
        return 1;
    }
    const Result answers = Receive(fd, kRequests * 67u);
    Report("answers back to back:", answers, CpuSeconds() - cpu0);

    // 2. A steady stream of stray bytes for 30 s, then the answer.
    sim::FaultSettings f;
    f.noise = sim::FaultRate::Next(1);
    f.noise_ms = 30'000;
    s.SetFaults(f);
    cpu0 = CpuSeconds();
    const auto q = Request('0', "I");
    if (::write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) {
        std::perror("write");
        return 1;
    }
    const Result stream = Receive(fd, 28'800u + 9u);
    Report("stream of stray bytes:", stream, CpuSeconds() - cpu0);

    ::close(fd);
    s.Stop();
    return 0;
}
