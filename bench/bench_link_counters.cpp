// What keeping the link's counters costs a polling tick: the five standing
// queries exchanged over a scripted channel on a fake clock (no time is
// waited, so the tick is nothing but the exchange code) with and without the
// counters fed, and the counters alone. The ratio is printed at the end.
//
//   build/bench/bench_link_counters [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "FakeClock.h"
#include "ScriptedChannel.h"
#include "protocol/prik_232.h"
#include "telemetry/LinkHealth.h"

namespace {

// An answer frame from board "0" with its checksum.
Bytes AnswerFrame(const std::string& text)
{
    Bytes b{0x03, '0'};
    uint8_t sum = '0' + 0x0D;
    for (char c : text) {
        b.push_back(uint8_t(c));
        sum = uint8_t(sum + uint8_t(c));
    }
    b.push_back(0x0D);
    b.push_back(sum);
    return b;
}

struct Tick {
    FakeClock clock;
    ScriptedChannel channel;
    BoardLink link;
    LinkHealth health;
    const std::pair<char, Bytes> queries[5] = {
        {'4', AnswerFrame("M" + std::string(62, '0'))},
        {'1', AnswerFrame("C" + std::string(12, '1'))},
        {'3', AnswerFrame("S" + std::string(14, '2'))},
        {'H', AnswerFrame("V1F00")},
        {'I', AnswerFrame("T4C90")},
    };
    explicit Tick(bool counted)
        : counted_(counted)
    {
        link.UseChannel(channel);
        if (counted)  // as the window and merovin-cli watch count
            health.Follow(link);
    }

    void Run()
    {
        for (const auto& [command, answer] : queries) {
            channel.Reply(answer);
            link.SendCommandChar(command);
            benchmark::DoNotOptimize(link.ReadAnswer());
        }
        if (counted_)
            health.SetLinkUp(true);
        channel.written.clear();
    }
    const bool counted_;
};

void TickAlone(benchmark::State& state)
{
    Tick tick(false);
    for (auto _ : state)
        tick.Run();
}
BENCHMARK(TickAlone);

void TickCounted(benchmark::State& state)
{
    Tick tick(true);
    for (auto _ : state)
        tick.Run();
}
BENCHMARK(TickCounted);

// The counters of one tick on their own, and the panel's once-a-second
// summary (last minute, median, strip), which is not paid per tick.
void CountersOfOneTick(benchmark::State& state)
{
    LinkCounters counters;
    uint64_t now = 0;
    for (auto _ : state) {
        for (char q : {'4', '1', '3', 'H', 'I'})
            counters.Record(q, {Outcome::Answered, 20'000}, now += 40'000);
        counters.SetLinkUp(true, now);
    }
    benchmark::DoNotOptimize(counters.SinceStart());
}
BENCHMARK(CountersOfOneTick);

void SummaryOncePerSecond(benchmark::State& state)
{
    LinkCounters counters;
    for (uint64_t t = 0; t < 600'000'000; t += 40'000)
        counters.Record('I', {Outcome::Answered, t % 50'000}, t);
    for (auto _ : state) {
        benchmark::DoNotOptimize(counters.LastMinute(600'000'000));
        benchmark::DoNotOptimize(counters.AnswerTimesLastMinute(600'000'000));
        benchmark::DoNotOptimize(counters.Strip(600'000'000));
    }
}
BENCHMARK(SummaryOncePerSecond);

// Keeps each benchmark's time per iteration and prints the ratio of a
// counted tick to a plain one after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            perIteration[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.perIteration["TickAlone"];
    const double counted = reporter.perIteration["TickCounted"];
    if (plain > 0)
        std::printf("\ncounted tick / plain tick (processor time, this run): %.3f\n", counted / plain);
    benchmark::Shutdown();
    return 0;
}
