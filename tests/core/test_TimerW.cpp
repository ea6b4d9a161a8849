// The stopwatch and the wait that handles window events.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FakeClock.h"
#include "platform/Events.h"
#include "support/TimerW.h"

namespace {

// An event pump whose events are scripted callbacks due at fake times.
class ScriptedPump : public platform::EventPump {
public:
    explicit ScriptedPump(FakeClock& clock)
        : clock(clock)
    {
        platform::SetEventPump(this);
    }
    ~ScriptedPump() override { platform::SetEventPump(nullptr); }

    void ProcessPending() override
    {
        ++passes;
        for (auto it = events.begin(); it != events.end();) {
            if (int32_t(clock.now - it->first) >= 0) {
                auto fn = it->second;
                it = events.erase(it);
                fn();
            } else {
                ++it;
            }
        }
    }
    // As a real pump does: returns when an event was handled or ms passed.
    bool WaitForEvents(int, uint32_t ms) override
    {
        ProcessPending();
        uint32_t wait = ms;
        for (const auto& [due, fn] : events)
            wait = std::min(wait, uint32_t(std::max(int32_t(due - clock.now), 0)));
        clock.Sleep(wait);
        if (wait < ms)
            ProcessPending();
        return false;
    }
    bool WaitForEventsMicros(int, uint32_t us) override
    {
        ProcessPending();
        uint64_t wait = us;
        for (const auto& [due, fn] : events)
            wait = std::min<uint64_t>(
                wait, uint64_t(due) * 1000 > clock.Micros() ? uint64_t(due) * 1000 - clock.Micros() : 0);
        clock.SleepMicros(uint32_t(wait));
        if (wait < us)
            ProcessPending();
        return false;
    }

    FakeClock& clock;
    std::vector<std::pair<uint32_t, std::function<void()>>> events;
    int passes = 0;
};

TEST(TickTimer, ExpiredComparesTheElapsedTimeAcrossTheWrap)
{
    FakeClock clock(0xFFFFFF00u);
    tTimer t;
    t.Start();
    EXPECT_TRUE(t.Expired(0));
    EXPECT_FALSE(t.Expired(1));
    clock.Advance(0x200);  // the counter wraps past zero
    EXPECT_TRUE(t.Expired(0x200));
    EXPECT_FALSE(t.Expired(0x201));
}

class DelayTest : public ::testing::Test {
protected:
    void SetUp() override { TimerW_Init(); }
    FakeClock clock;
    ScriptedPump pump{clock};
};

TEST_F(DelayTest, ZeroDelayHandlesEventsOnceAndSleepsOnce)
{
    Delay(0);
    EXPECT_EQ(pump.passes, 1);
    EXPECT_EQ(clock.slept, 1u);
}

TEST_F(DelayTest, LongDelayHandlesEventsThatArriveMeanwhile)
{
    bool clicked = false;
    const uint32_t start = clock.now;
    pump.events.push_back({start + 500, [&] { clicked = true; }});
    Delay(1000);
    EXPECT_TRUE(clicked);
    EXPECT_GE(clock.now - start, 1000u);
    EXPECT_LE(clock.now - start, 1001u);
}

TEST_F(DelayTest, NestedDelayDoesNotStretchTheOuterOne)
{
    // A handler's own Delay times itself: the outer wait still ends 1000 ms
    // after it began, also when the inner one runs past that moment.
    const std::pair<uint32_t, uint16_t> cases[] = {{300, 2}, {900, 400}};
    for (const auto& [at, inner] : cases) {
        const uint32_t start = clock.now;
        pump.events.push_back({start + at, [inner = inner] { Delay(inner); }});
        Delay(1000);
        EXPECT_EQ(clock.now - start, std::max<uint32_t>(1000u, at + inner)) << "inner Delay(" << inner << ") at " << at;
    }
}

}  // namespace
