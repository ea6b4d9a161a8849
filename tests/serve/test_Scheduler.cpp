// The scheduler's rules, one table of arrivals and takes per rule: the doors
// served in turn, the bound on what waits, and a wait's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/Scheduler.h"

namespace {

using serve::DoorId;
using serve::LineRequest;
using serve::Scheduler;

// One step of a scenario: a request arriving at a door ("+b1": door b,
// named 1), a take ("next"), or the expired ones taken at a time ("expire").
struct Step {
    // The doors are the letters a to c; whatever stands after the letter becomes part of the
    // request's name.
    const char* what;
    uint64_t at = 0;  // microseconds, for arrivals and expiry
};

// Play shares the capacity among three doors, and maxWait is in microseconds like Step::at. As out
// is one list, a case also fixes where a refusal falls among the takes.
struct Scenario {
    const char* name;
    size_t capacity;
    uint64_t maxWait;
    std::vector<Step> steps;
    // What came out, in order: "b1" for a request taken by next, "x:b1" for
    // one taken as expired, "busy:b1" for one refused at arrival.
    std::vector<std::string> out;
};

// Runs the steps on a fresh scheduler, so no case sees what another left waiting. An admitted
// request leaves no entry until a later step takes it. Text that is neither an arrival nor "next"
// is played as an expiry at step.at.
std::vector<std::string> Play(const Scenario& s)
{
    Scheduler scheduler(s.capacity, s.maxWait);
    // Braces are evaluated from left to right, so door a is opened first. The cases rely on that
    // order for the turn and for who gets the places left over.
    const DoorId doors[3] = {scheduler.AddDoor(), scheduler.AddDoor(), scheduler.AddDoor()};
    std::vector<std::string> out;
    for (const Step& step : s.steps) {
        const std::string what = step.what;
        if (what[0] == '+') {
            LineRequest r;
            // 'b' - 'a' is 1, the second door; a letter past c would read outside the array.
            r.door = doors[what[1] - 'a'];
            r.name = what.substr(1);
            r.receivedMicros = step.at;
            if (!scheduler.Admit(r))
                out.push_back("busy:" + what.substr(1));
        } else if (what == "next") {
            if (const auto r = scheduler.Next())
                out.push_back(r->name);
            else
                out.push_back("none");
        } else {
            for (const LineRequest& r : scheduler.TakeExpired(step.at))
                out.push_back("x:" + r.name);
        }
    }
    return out;
}

TEST(Scheduler, TheDoorsAreServedInTurnEachInItsOrder)
{
    const Scenario cases[] = {
        {"one door keeps its order", 32, 2'000'000, {{"+a1"}, {"+a2"}, {"+a3"}, {"next"}, {"next"}, {"next"}, {"next"}},
            {"a1", "a2", "a3", "none"}},
        {"a flood at one door does not hold back the others", 32, 2'000'000,
            {{"+a1"}, {"+a2"}, {"+a3"}, {"+a4"}, {"+b1"}, {"+c1"}, {"+b2"}, {"next"}, {"next"}, {"next"}, {"next"},
                {"next"}, {"next"}, {"next"}},
            {"a1", "b1", "c1", "a2", "b2", "a3", "a4"}},
        {"the turn goes on from the door last served, not from the first", 32, 2'000'000,
            {{"+a1"}, {"+b1"}, {"next"}, {"+a2"}, {"next"}, {"next"}}, {"a1", "b1", "a2"}},
        {"an empty door is passed over", 32, 2'000'000, {{"+c1"}, {"next"}, {"+c2"}, {"next"}}, {"c1", "c2"}},
    };
    for (const Scenario& c : cases)
        EXPECT_EQ(Play(c), c.out) << c.name;
}

TEST(Scheduler, PastItsDoorsShareARequestIsRefusedAtOnceAndCounted)
{
    // Shares for three doors: a bound of 6 gives 2 each, 4 gives 2, 1 and 1, and 1 still gives 1
    // each, so three requests may wait under a bound of 1.
    const Scenario cases[] = {
        {"a flood at one door is refused there and refuses no other door's request", 6, 2'000'000,
            {{"+a1"}, {"+a2"}, {"+a3"}, {"+a4"}, {"+b1"}, {"+c1"}, {"+b2"}, {"+c2"}, {"+b3"}},
            {"busy:a3", "busy:a4", "busy:b3"}},
        {"what the split leaves over goes to the first doors", 4, 2'000'000,
            {{"+a1"}, {"+a2"}, {"+a3"}, {"+b1"}, {"+b2"}, {"+c1"}, {"+c2"}}, {"busy:a3", "busy:b2", "busy:c2"}},
        {"a door's place freed by a take is its own again, not another's", 3, 2'000'000,
            {{"+a1"}, {"+b1"}, {"+c1"}, {"+a2"}, {"next"}, {"+b2"}, {"+a3"}}, {"busy:a2", "a1", "busy:b2"}},
        {"every door may keep one, however small the bound", 1, 2'000'000,
            {{"+a1"}, {"+b1"}, {"+c1"}, {"+a2"}, {"next"}, {"+a3"}, {"next"}},
            {"busy:a2", "a1", "b1"}},
    };
    for (const Scenario& c : cases)
        EXPECT_EQ(Play(c), c.out) << c.name;

    // Two doors share 4 places, 2 each. Nothing is taken during the flood, so the first two
    // requests at each door stay and the rest are refused.
    Scheduler scheduler(4, 2'000'000);
    const DoorId a = scheduler.AddDoor(), b = scheduler.AddDoor();
    for (int i = 0; i < 2000; ++i) {
        LineRequest r;
        // Multiples of 3 go to b: 667 requests there, 1333 at a.
        r.door = i % 3 ? a : b;
        (void)scheduler.Admit(r);
    }
    EXPECT_EQ(scheduler.Waiting(), 4u) << "a flood of 2000 keeps no more than the bound";
    const auto& counts = scheduler.Counts();
    // A refused request counts as received too: 2000 arrivals less the 4 kept leave 1996 busy.
    EXPECT_EQ(counts[a].received + counts[b].received, 2000u);
    EXPECT_EQ(counts[a].busy + counts[b].busy, 1996u);
}

TEST(Scheduler, ARequestThatWaitedTooLongIsTakenAsExpiredAndNeverGoesOut)
{
    // With a wait of 100, the expiry at 120 takes a1, which waited 120, and leaves a2 at 70 and b1
    // at 60. In the last case a3 gets in because taking a1 as expired gave its place back.
    const Scenario cases[] = {
        {"only those past the wait", 32, 100, {{"+a1", 0}, {"+a2", 50}, {"+b1", 60}, {"expire", 120}, {"next"}, {"next"}},
            {"x:a1", "a2", "b1"}},
        {"exactly the wait is still in time", 32, 100, {{"+a1", 0}, {"expire", 100}, {"next"}}, {"a1"}},
        {"from every door, and then nothing is left", 32, 100,
            {{"+a1", 0}, {"+b1", 10}, {"+c1", 20}, {"expire", 500}, {"next"}}, {"x:a1", "x:b1", "x:c1", "none"}},
        {"an expired place is free again", 1, 100, {{"+a1", 0}, {"+a2", 10}, {"expire", 200}, {"+a3", 200}, {"next"}},
            {"busy:a2", "x:a1", "a3"}},
    };
    for (const Scenario& c : cases)
        EXPECT_EQ(Play(c), c.out) << c.name;
}

}  // namespace
