// serve's shared line against a simulated line at 9600 bit/s with boards 0
// and 3; serve polls both for all but the temperature, the clients ask
// board 3 for its temperature:
//   - a client's exchange through the share (write the request frame, read
//     the answer's last byte) against the same exchange on the port itself
//     before serve took it: the median and the 99th percentile of each;
//   - serve's round period (its own queries of boards 0 and 3) with 0, 1
//     and 4 share clients asking all the time;
//   - with a broker (Debian's mosquitto on a loopback port): a client's
//     exchange through the share while an automation publishes 200 commands
//     a second to serve's broker door, against the same with the broker quiet.
// Figures from one run only; compare within it.
//   bench_share [exchanges (default 200)] [seconds per period (default 3)]
#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MqttBroker.h"
#include "Simulator.h"
#include "TempDir.h"
#include "transport/MqttClient.h"
#include "protocol/Frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The temperature query to board 3, and the length of its answer's frame
// (start, address, "T" and four digits, CR, sum).
const std::string Request = Board::RequestFrame('3', "I");
constexpr size_t AnswerBytes = 9;

// One exchange on a descriptor: the request written, the answer's bytes
// read; its time in milliseconds, or a negative number when none came in 2 s.
double Exchange(int fd)
{
    const auto start = Clock::now();
    if (::write(fd, Request.data(), Request.size()) != ssize_t(Request.size()))
        return -1;
    size_t got = 0;
    char buffer[64];
    while (got < AnswerBytes) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return -1;
        got += size_t(n);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int OpenPort(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    for (int i = 0; i < 100; ++i) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return fd;
        std::this_thread::sleep_for(50ms);
    }
    ::close(fd);
    return -1;
}

struct Spread {
    double median = 0, p99 = 0;
    size_t count = 0;
};

Spread Times(int fd, int exchanges)
{
    std::vector<double> ms;
    for (int i = 0; i < exchanges; ++i)
        if (const double t = Exchange(fd); t >= 0)
            ms.push_back(t);
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))], ms.size()};
}

// serve's own query frames (all but the clients' temperature) a second, over the seconds.
double ServeQueriesPerSecond(const sim::Simulator& board, int seconds)
{
    const auto count = [&] {
        size_t n = 0;
        for (const auto& f : board.RecordedFrames())
            n += f.frame.text != "I";
        return n;
    };
    const size_t before = count();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return double(count() - before) / seconds;
}

// A share client's exchanges with serve's broker door quiet, then while an
// automation publishes 200 commands a second to it.
void UnderTheBrokersFlood(const std::string& cli, const sim::Simulator& board, TempDir& dir, int exchanges)
{
    if (!MqttBroker::Installed()) {
        std::printf("the broker's flood: skipped (mosquitto is not installed)\n");
        return;
    }
    const MqttBroker::User hall{"hall", "bench-secret"};
    ::mkdir(dir.Path("broker").c_str(), 0700);
    MqttBroker broker(dir.Path("broker"), MqttBroker::Options{{hall}, "user hall\ntopic readwrite #\n"});
    if (const auto started = broker.Start(); !started) {
        std::fprintf(stderr, "bench_share: the broker did not start: %s\n", started.message());
        return;
    }
    WriteFile(dir.Path("password"), hall.password);
    ::chmod(dir.Path("password").c_str(), 0600);
    const std::string share = dir.Path("flood.sock");
    ChildProcess serve({cli, "--settings", dir.Path("none.ini"), "--port", board.DevicePath(), "--addresses", "0,3",
        "--queries", "laps,clock,stopwatches,inputs", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port()),
        "--mqtt-user", hall.name, "--mqtt-password-file", dir.Path("password"), "--topic", "bench",
        "--discovery-prefix", "", "--share", share, "serve"});
    const int client = Connect(share);
    if (client < 0) {
        std::fprintf(stderr, "bench_share: serve's shared line did not open at %s\n", share.c_str());
        return;
    }
    const Spread quiet = Times(client, exchanges);
    std::atomic<bool> stop{false};
    std::atomic<long> published{0};
    std::thread flood([&] {
        platform::MqttSettings s;
        s.host = "127.0.0.1";
        s.port = broker.Port();
        s.user = hall.name;
        s.password = hall.password;
        platform::MqttClient automation(s);
        (void)automation.Start();
        for (auto next = Clock::now(); !stop; next += 5ms) {
            std::this_thread::sleep_until(next);
            published += automation.Publish("bench/0/set/out0", std::to_string(published % 2), false, {}, 0).Ok();
        }
    });
    std::this_thread::sleep_for(1s);  // the broker's door full before measuring
    const auto began = Clock::now();
    const long before = published;
    const Spread flooded = Times(client, exchanges);
    const double floodRate = double(published - before) / std::chrono::duration<double>(Clock::now() - began).count();
    stop = true;
    flood.join();
    ::close(client);
    std::printf("through the share, the broker quiet (%zu): median %.1f ms, 99th percentile %.1f ms\n", quiet.count,
        quiet.median, quiet.p99);
    std::printf("through the share, the broker flooded at %.0f commands/s (%zu of %d answered): median %.1f ms, "
                "99th percentile %.1f ms\n",
        floodRate, flooded.count, exchanges, flooded.median, flooded.p99);
    std::printf("flooded / quiet: median %.2f, 99th percentile %.2f\n", quiet.median > 0 ? flooded.median / quiet.median : 0,
        quiet.p99 > 0 ? flooded.p99 / quiet.p99 : 0);
    serve.Signal(SIGTERM);
    serve.Wait(3000ms);
}

}  // namespace

int main(int argc, char* argv[])
{
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string self = argv[0];
    const std::string cli = self.substr(0, self.rfind('/') + 1) + "../merovin-cli";
    TempDir dir;
    sim::Options o;
    o.addresses = {0, 3};
    o.steady = true;
    o.turnaround_ms = 0;
    sim::Simulator board(o);
    board.Start();

    const int port = OpenPort(board.DevicePath());
    const Spread direct = Times(port, exchanges);
    ::close(port);

    const std::string share = dir.Path("line.sock");
    ChildProcess serve({cli, "--settings", dir.Path("none.ini"), "--port", board.DevicePath(), "--addresses", "0,3",
        "--queries", "laps,clock,stopwatches,inputs", "--share", share, "serve"});
    const int client = Connect(share);
    if (client < 0) {
        std::fprintf(stderr, "bench_share: serve's shared line did not open at %s\n", share.c_str());
        return 1;
    }
    const Spread shared = Times(client, exchanges);
    ::close(client);
    // The lap query, the longest exchange of a round, which may be under way
    // when a client's frame comes: 5 + 67 bytes at 10 bits a character, and
    // the line's 2 ms rest before a request.
    const double lapMs = 2.0 + (5 + 67) * 10 * 1000.0 / 9600;
    std::printf("exchange on the port (%zu): median %.1f ms, 99th percentile %.1f ms\n", direct.count, direct.median,
        direct.p99);
    std::printf("exchange through the share (%zu): median %.1f ms, 99th percentile %.1f ms\n", shared.count,
        shared.median, shared.p99);
    std::printf("99th percentile, share minus port: %.1f ms; goal: at most one exchange + 10 ms = %.1f ms\n",
        shared.p99 - direct.p99, lapMs + 10);

    // serve's round period with 0, 1 and 4 clients asking all the time.
    const double queriesPerRound = 2 * 4;
    double alone = 0;
    for (const int clients : {0, 1, 4}) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> askers;
        for (int c = 0; c < clients; ++c)
            askers.emplace_back([&] {
                const int fd = Connect(share);
                while (fd >= 0 && !stop)
                    (void)Exchange(fd);
                if (fd >= 0)
                    ::close(fd);
            });
        std::this_thread::sleep_for(500ms);
        const double rate = ServeQueriesPerSecond(board, seconds);
        stop = true;
        for (auto& t : askers)
            t.join();
        const double periodMs = rate > 0 ? 1000.0 * queriesPerRound / rate : 0;
        if (clients == 0)
            alone = periodMs;
        std::printf("serve's round period with %d share client(s): %.0f ms (%.2f of alone)\n", clients, periodMs,
            alone > 0 ? periodMs / alone : 0);
    }
    serve.Signal(SIGTERM);
    serve.Wait(3000ms);
    UnderTheBrokersFlood(cli, board, dir, exchanges);
    return 0;
}
