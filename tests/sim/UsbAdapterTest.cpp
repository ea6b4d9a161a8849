#include "UsbAdapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::MonoTime;

// 100 s is a whole number of every period below, so the timer's grid starts there.
const MonoTime kGridStart = MonoTime{} + 100s;

struct Arrival {
    std::chrono::milliseconds at;  // after kGridStart
    std::size_t count;             // bytes off the line then
};

struct AdapterCase {
    const char* what;
    std::chrono::milliseconds latency;
    std::vector<Arrival> line;
    std::vector<std::pair<std::chrono::milliseconds, std::size_t>> bursts;  // at, bytes
};

// Drives the adapter a millisecond at a time, as the simulator's loop wakes
// for a byte's or a burst's deadline, and notes each burst the host gets.
std::vector<std::pair<std::chrono::milliseconds, std::size_t>> Bursts(const AdapterCase& c)
{
    sim::UsbAdapter usb(c.latency);
    std::vector<std::pair<std::chrono::milliseconds, std::size_t>> got;
    for (auto t = 0ms; t <= 100ms; ++t) {
        sim::Bytes in;
        for (const Arrival& a : c.line)
            if (a.at == t)
                in.insert(in.end(), a.count, 0x55);
        const sim::Bytes out = usb.Pass(in, kGridStart + t);
        if (!out.empty())
            got.emplace_back(t, out.size());
        if (const auto next = usb.NextRelease()) {
            EXPECT_GT(*next, kGridStart + t) << "a due burst was left held";
        }
    }
    return got;
}

TEST(UsbAdapter, HandsBytesOverInBurstsOnTheLatencyTimer)
{
    std::vector<Arrival> answer;  // a 9-byte answer at 9600 bit/s, about a byte a millisecond
    for (int i = 0; i < 9; ++i)
        answer.push_back({std::chrono::milliseconds(10 + i), 1});
    const std::vector<AdapterCase> cases = {
        {"no adapter: each byte at once", 0ms, {{3ms, 1}, {4ms, 1}}, {{3ms, 1}, {4ms, 1}}},
        {"16 ms: what came by the timer's run-out, the rest one period later", 16ms, answer, {{16ms, 6}, {32ms, 3}}},
        {"1 ms: every byte within a millisecond", 1ms, answer,
            {{11ms, 1}, {12ms, 1}, {13ms, 1}, {14ms, 1}, {15ms, 1}, {16ms, 1}, {17ms, 1}, {18ms, 1}, {19ms, 1}}},
        {"a full packet goes at once, the timer starts anew", 16ms, {{3ms, 70}}, {{3ms, 62}, {19ms, 8}}},
        {"an idle timer keeps its grid", 16ms, {{40ms, 1}}, {{48ms, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Bursts(c), c.bursts);
    }
}

}  // namespace
