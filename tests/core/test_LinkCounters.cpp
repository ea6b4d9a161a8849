// The link's counters: what falls into the last minute and the last ten
// minutes as time goes on, per query and per reason, the last minute's
// answer times, the link's state, and the histogram's buckets.
#include <gtest/gtest.h>

#include "telemetry/LinkCounters.h"

namespace {

constexpr uint64_t Second = 1'000'000;

ExchangeResult Answered(uint64_t micros) { return {Outcome::Answered, micros}; }
ExchangeResult Failed(Outcome outcome) { return {outcome, 0}; }

TEST(LinkCounters, SlidingSpansKeepWhatIsRecentAndTotalsKeepEverything)
{
    // One answer recorded at `at`; the stretches seen at `now`. The last
    // minute is the ten-second span under way and the five before it.
    struct Case {
        uint64_t at, now;
        uint64_t lastMinute, lastTenMinutes;
    };
    const Case cases[] = {
        {0, 0, 1, 1}, {0, 59 * Second, 1, 1},              // span 0 is the sixth span back
        {0, 60 * Second, 0, 1},                            // span 0 has left the minute
        {5 * Second, 69 * Second, 0, 1},                   // the minute is counted by whole spans
        {0, 599 * Second, 0, 1}, {0, 600 * Second, 0, 0},  // and the ten minutes
        {1000 * Second, 1000 * Second + 1, 1, 1},          // far from the start
        {1000 * Second, 3000 * Second, 0, 0},              // the ring came round: the old span is not counted again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << " now " << c.now);
        LinkCounters counters;
        counters.Record('I', Answered(20'000), c.at);
        EXPECT_EQ(counters.LastMinute(c.now).all.Answers(), c.lastMinute);
        EXPECT_EQ(counters.LastTenMinutes(c.now).all.Answers(), c.lastTenMinutes);
        EXPECT_EQ(counters.SinceStart().all.Answers(), 1u);
    }
}

TEST(LinkCounters, CountsPerQueryAndPerReason)
{
    LinkCounters counters;
    counters.Record('I', Answered(20'000), 1 * Second);
    counters.Record('I', Failed(Outcome::BadCRC), 2 * Second);
    counters.Record('4', Failed(Outcome::NoAnswer), 3 * Second);
    counters.Record('I', Failed(Outcome::NoAnswer), 70 * Second);
    counters.Record('H', Failed(Outcome::DeviceGone), 71 * Second);

    const CountsSummary all = counters.SinceStart();
    EXPECT_EQ(all.all.Exchanges(), 5u);
    EXPECT_EQ(all.all.Answers(), 1u);
    EXPECT_EQ(all.all.Failures(), 4u);
    EXPECT_EQ(all.all.outcomes[int(Outcome::NoAnswer)], 2u);
    EXPECT_EQ(all.all.outcomes[int(Outcome::BadCRC)], 1u);
    EXPECT_EQ(all.all.outcomes[int(Outcome::DeviceGone)], 1u);
    ASSERT_EQ(all.queries.size(), 3u);  // in the order first seen
    EXPECT_EQ(all.queries[0].query, 'I');
    EXPECT_EQ(all.queries[0].exchanges, 3u);
    EXPECT_EQ(all.queries[0].answers, 1u);
    EXPECT_EQ(all.queries[1].query, '4');
    EXPECT_EQ(all.queries[2].query, 'H');

    // At 75 s the spans of 0 to 10 s have left the minute.
    const CountsSummary minute = counters.LastMinute(75 * Second);
    EXPECT_EQ(minute.all.Exchanges(), 2u);
    EXPECT_EQ(minute.all.Answers(), 0u);
    ASSERT_EQ(minute.queries.size(), 3u);
    EXPECT_EQ(minute.queries[0].exchanges, 1u);
    EXPECT_EQ(minute.queries[1].exchanges, 0u);
    EXPECT_EQ(minute.queries[2].exchanges, 1u);
}

TEST(LinkCounters, QueriesBeyondTheSlotsShareTheLastOne)
{
    LinkCounters counters;
    for (int i = 0; i < LinkCounters::QuerySlots + 3; ++i)
        counters.Record(char('0' + i), Answered(1), 0);
    const CountsSummary s = counters.SinceStart();
    ASSERT_EQ(s.queries.size(), size_t(LinkCounters::QuerySlots));
    EXPECT_EQ(s.queries.back().exchanges, 4u);
    EXPECT_EQ(s.all.Exchanges(), uint64_t(LinkCounters::QuerySlots + 3));
}

TEST(LinkCounters, MedianAndWorstOfTheLastMinute)
{
    struct Case {
        std::vector<uint64_t> micros;  // recorded at 100 s
        uint64_t median, worst;
    };
    const Case cases[] = {
        {{}, 0, 0}, {{30'000}, 30'000, 30'000}, {{50'000, 10'000, 30'000}, 30'000, 50'000},
        {{40'000, 10'000, 30'000, 20'000}, 20'000, 40'000},  // even: the lower middle
    };
    for (const Case& c : cases) {
        LinkCounters counters;
        counters.Record('I', Answered(900'000), 10 * Second);         // long gone by then
        counters.Record('I', Failed(Outcome::BadCRC), 100 * Second);  // no time of its own
        for (uint64_t m : c.micros)
            counters.Record('I', Answered(m), 100 * Second);
        const AnswerTimes t = counters.AnswerTimesLastMinute(101 * Second);
        EXPECT_EQ(t.count, c.micros.size());
        EXPECT_EQ(t.medianMicros, c.median);
        EXPECT_EQ(t.worstMicros, c.worst);
    }
}

TEST(LinkCounters, TheTimesRingKeepsTheNewestWhenItComesRound)
{
    LinkCounters counters;
    for (int i = 0; i < LinkCounters::TimesKept; ++i)
        counters.Record('I', Answered(500'000), 0);
    for (int i = 0; i < LinkCounters::TimesKept / 2 + 1; ++i)
        counters.Record('I', Answered(10'000), 30 * Second);
    const AnswerTimes t = counters.AnswerTimesLastMinute(30 * Second);
    EXPECT_EQ(t.count, uint64_t(LinkCounters::TimesKept));
    EXPECT_EQ(t.medianMicros, 10'000u);
    EXPECT_EQ(t.worstMicros, 500'000u);
}

TEST(LinkCounters, LinkStateChangesAreDated)
{
    LinkCounters counters(5 * Second);
    EXPECT_FALSE(counters.LinkUp());
    EXPECT_EQ(counters.StateSinceMicros(), 5 * Second);
    counters.SetLinkUp(true, 6 * Second);
    counters.SetLinkUp(true, 7 * Second);  // the same state: no change
    EXPECT_TRUE(counters.LinkUp());
    EXPECT_EQ(counters.StateSinceMicros(), 6 * Second);
    EXPECT_EQ(counters.StateChanges(), 1u);
    counters.SetLinkUp(false, 3 * Second);  // a time that went back counts as the latest one
    EXPECT_FALSE(counters.LinkUp());
    EXPECT_EQ(counters.StateSinceMicros(), 6 * Second);
    EXPECT_EQ(counters.StateChanges(), 2u);
}

TEST(LinkCounters, StripHasTheSpansOldestFirst)
{
    LinkCounters counters;
    counters.Record('I', Answered(1), 0);
    counters.Record('I', Failed(Outcome::NoAnswer), 15 * Second);
    counters.Record('I', Failed(Outcome::NoAnswer), 16 * Second);
    const auto strip = counters.Strip(25 * Second);  // span 2 is under way
    const size_t last = LinkCounters::Spans - 1;
    EXPECT_EQ(strip[last].Exchanges(), 0u);
    EXPECT_EQ(strip[last - 1].Failures(), 2u);
    EXPECT_EQ(strip[last - 2].Answers(), 1u);
    EXPECT_EQ(strip[0].Exchanges(), 0u);
}

TEST(LinkCounters, HistogramBucketsTakeTheirUpperBound)
{
    LinkCounters counters;
    for (uint64_t m : {0ull, 10'000ull, 10'001ull, 1'000'000ull, 1'000'001ull})
        counters.Record('I', Answered(m), 0);
    const AnswerHistogram& h = counters.AnswerTimesSinceStart();
    EXPECT_EQ(h.counts[0], 2u);  // up to 10 ms, bound included
    EXPECT_EQ(h.counts[1], 1u);
    EXPECT_EQ(h.counts[AnswerHistogram::BoundsMicros.size() - 1], 1u);  // up to 1 s
    EXPECT_EQ(h.counts.back(), 1u);                                     // beyond
    EXPECT_EQ(h.count, 5u);
    EXPECT_EQ(h.sumMicros, 2'020'002u);
}

}  // namespace
