// merovin-cli serve against a simulated board at 9600 bit/s and a real
// broker on a loopback port (Debian's mosquitto):
//   - from a command's publish to its frame on the line, over N commands:
//     the median and the 99th percentile, beside the longest exchange of a
//     round (the lap query, which may be under way when a command comes);
//   - serve's processor time per exchange against merovin-cli watch's on the
//     same board, the two run in turn (A B A B), each from its schedstat;
//   - the polling rate (query frames a second) in the 2 s after a flood of
//     2000 commands published at once, against the 2 s before it.
// Figures from one run only; compare within it.
//   bench_serve [commands (default 200)] [seconds per CPU run (default 8)]
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MqttBroker.h"
#include "Simulator.h"
#include "TempDir.h"
#include "transport/MqttClient.h"

namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

const MqttBroker::User Hall{"hall", "bench-secret"};

// Processor time of a process and its threads so far, in nanoseconds.
uint64_t CpuNanos(pid_t pid)
{
    uint64_t total = 0;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& t : std::filesystem::directory_iterator(task)) {
        std::ifstream in(t.path() / "schedstat");
        uint64_t run = 0;
        if (in >> run)
            total += run;
    }
    return total;
}

double Ms(SysClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Bench {
    TempDir dir;
    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<sim::Simulator> board;
    std::string cli;

    bool Start(const std::string& self)
    {
        cli = self.substr(0, self.rfind('/') + 1) + "../merovin-cli";
        ::mkdir(dir.Path("broker").c_str(), 0700);
        broker = std::make_unique<MqttBroker>(
            dir.Path("broker"), MqttBroker::Options{{Hall}, "user hall\ntopic readwrite #\n"});
        if (const auto started = broker->Start(); !started) {
            std::fprintf(stderr, "bench_serve: the broker did not start: %s\n", started.message());
            return false;
        }
        sim::Options o;
        o.baud = 9600;
        o.turnaround_ms = 0;
        o.steady = true;
        board = std::make_unique<sim::Simulator>(o);
        board->Start();
        WriteFile(dir.Path("password"), Hall.password);
        ::chmod(dir.Path("password").c_str(), 0600);
        return true;
    }

    std::unique_ptr<ChildProcess> Serve() const
    {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{cli, "--settings", dir.Path("none.ini"), "--port", board->DevicePath(), "--mqtt",
                "mqtt://127.0.0.1:" + std::to_string(broker->Port()), "--mqtt-user", Hall.name, "--mqtt-password-file",
                dir.Path("password"), "--topic", "bench", "--discovery-prefix", "", "serve"});
    }
    std::unique_ptr<ChildProcess> Watch() const
    {
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            cli, "--settings", dir.Path("none.ini"), "--port", board->DevicePath(), "watch", "--every", "0.1", "all"});
    }
    std::unique_ptr<platform::MqttClient> Client() const
    {
        platform::MqttSettings s;
        s.host = "127.0.0.1";
        s.port = broker->Port();
        s.user = Hall.name;
        s.password = Hall.password;
        auto c = std::make_unique<platform::MqttClient>(s);
        (void)c->Start();
        (void)c->Subscribe("bench/#");
        return c;
    }
};

bool AwaitTopic(platform::MqttClient& c, const std::string& topic, std::chrono::milliseconds within)
{
    const auto end = std::chrono::steady_clock::now() + within;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        pollfd p{c.WakeFd(), POLLIN, 0};
        ::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
        for (const auto& e : c.TakeEvents())
            if (e.kind == platform::MqttEvent::Kind::Message && e.message.topic == topic)
                return true;
    }
    return false;
}

// CPU nanoseconds per exchange of the process over the seconds.
double CpuPerExchange(ChildProcess& p, pid_t pid, const sim::Simulator& board, int seconds)
{
    // Past the start and the bring-up: once a round has reached the board.
    const size_t started = board.RecordedFrames().size();
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         board.RecordedFrames().size() < started + 5 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    const uint64_t cpu0 = CpuNanos(pid);
    const size_t frames0 = board.RecordedFrames().size();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double per
        = double(CpuNanos(pid) - cpu0) / double(std::max<size_t>(1, board.RecordedFrames().size() - frames0));
    p.Signal(SIGTERM);
    p.Wait(3000ms);
    return per;
}

// Query frames (not OUT0 commands) on the line between two times.
double QueriesPerSecond(const sim::Simulator& board, SysClock::time_point from, SysClock::time_point to)
{
    int n = 0;
    for (const auto& f : board.RecordedFrames())
        n += f.time >= from && f.time < to && f.frame.text.rfind("L", 0) != 0;
    return n / std::chrono::duration<double>(to - from).count();
}

void Flood(const Bench& b)
{
    constexpr int Commands = 2000;
    auto serve = b.Serve();
    auto client = b.Client();
    if (!AwaitTopic(*client, "bench/0/state", 10s)) {
        std::fprintf(stderr, "bench_serve: serve published no state\n");
        return;
    }
    std::this_thread::sleep_for(2s);
    const auto start = SysClock::now();
    for (int i = 0; i < Commands; ++i)
        (void)client->Publish("bench/0/set/out0", std::to_string(i), false, {}, 0);
    const auto published = SysClock::now();
    std::this_thread::sleep_for(2s);
    const double before = QueriesPerSecond(*b.board, start - 2s, start);
    const double during = QueriesPerSecond(*b.board, start, start + 2s);
    int sent = 0;
    for (const auto& f : b.board->RecordedFrames())
        sent += f.time >= start && f.frame.text.rfind("L", 0) == 0;
    std::printf("flood of %d commands (published in %.0f ms): %.1f queries/s before, %.1f during; ratio %.2f "
                "(goal >= 0.50); %d of them sent, the rest refused busy\n",
        Commands, Ms(published - start), before, during, during / before, sent);
    serve->Signal(SIGTERM);
    serve->Wait(3000ms);
}

}  // namespace

int main(int argc, char* argv[])
{
    const int commands = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 8;
    if (!MqttBroker::Installed()) {
        std::fprintf(stderr, "bench_serve: mosquitto is not installed (Debian package mosquitto)\n");
        return 2;
    }
    Bench b;
    if (!b.Start(argv[0]))
        return 2;

    // From publish to frame.
    std::vector<double> ms;
    {
        auto serve = b.Serve();
        auto client = b.Client();
        if (!AwaitTopic(*client, "bench/0/state", 10s)) {
            std::fprintf(stderr, "bench_serve: serve published no state\n");
            return 1;
        }
        for (int i = 0; i < commands; ++i) {
            const std::string letter(1, char('A' + i % 15));
            const size_t before = b.board->RecordedFrames().size();
            const auto sent = SysClock::now();
            (void)client->Publish("bench/0/set/mode", letter, false);
            if (!AwaitTopic(*client, "bench/0/result", 5s)) {
                std::fprintf(stderr, "bench_serve: command %d was not answered\n", i);
                return 1;
            }
            const auto frames = b.board->RecordedFrames();
            for (size_t k = before; k < frames.size(); ++k)
                if (frames[k].frame.text == "J" + letter) {
                    ms.push_back(Ms(frames[k].time - sent));
                    break;
                }
        }
        serve->Signal(SIGTERM);
        serve->Wait(3000ms);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    // The lap query: a 5-byte request, a 67-byte answer, 10 bits a character,
    // and the line's 2 ms rest before a request.
    const double lapExchangeMs = 2.0 + (5 + 67) * 10 * 1000.0 / 9600;
    std::printf("command to frame (%zu commands): median %.1f ms, 99th percentile %.1f ms\n", ms.size(), median, p99);
    std::printf(
        "longest exchange of a round (laps): %.1f ms; goal: 99th percentile <= %.1f ms; ratio p99/exchange %.2f\n",
        lapExchangeMs, lapExchangeMs + 10, p99 / lapExchangeMs);

    Flood(b);

    // Processor time per exchange, A B A B.
    double serveSum = 0, watchSum = 0;
    for (int round = 0; round < 2; ++round) {
        auto serve = b.Serve();
        serveSum += CpuPerExchange(*serve, serve->Pid(), *b.board, seconds);
        auto watch = b.Watch();
        watchSum += CpuPerExchange(*watch, watch->Pid(), *b.board, seconds);
    }
    std::printf("processor time per exchange: serve %.1f us, watch %.1f us; ratio %.2f (goal <= 1.30)\n",
        serveSum / 2 / 1000, watchSum / 2 / 1000, serveSum / watchSum);
    return 0;
}
