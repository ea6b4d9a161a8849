// The link's health in numbers: exchanges and answers per query, failures by
// reason, the time from request to answer, and whether the link is up, each
// since start and over the last minute and the last ten minutes. Fed one
// ExchangeResult at a time with the time it ended; its memory is fixed.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "protocol/Outcome.h"

// Counts of one stretch of time, by outcome: outcomes[Answered] is the
// answers, the others the failures by reason.
struct ExchangeCounts {
    uint64_t outcomes[OutcomeCount] = {};
    uint64_t Exchanges() const;
    uint64_t Answers() const { return outcomes[int(Outcome::Answered)]; }
    uint64_t Failures() const { return Exchanges() - Answers(); }
    void Add(const ExchangeCounts& other);
};

// One query's exchanges and answers.
struct QueryCounts {
    char query = 0;  // the command letter
    uint64_t exchanges = 0;
    uint64_t answers = 0;
};

// Counts over a stretch of time, in all and per query (in the order each
// query was first seen).
struct CountsSummary {
    ExchangeCounts all;
    std::vector<QueryCounts> queries;
};

// The request-to-answer times of the answers in a stretch of time.
struct AnswerTimes {
    uint64_t count = 0;
    uint64_t medianMicros = 0;  // the lower middle one of an even count
    uint64_t worstMicros = 0;
};

// Request-to-answer times since start, counted into fixed buckets.
struct AnswerHistogram {
    // Upper bounds of the buckets in microseconds; a last bucket takes the rest.
    static constexpr std::array<uint64_t, 11> BoundsMicros
        = {10'000, 20'000, 30'000, 50'000, 75'000, 100'000, 150'000, 200'000, 300'000, 500'000, 1'000'000};
    std::array<uint64_t, BoundsMicros.size() + 1> counts = {};  // not cumulative
    uint64_t sumMicros = 0;
    uint64_t count = 0;
};

class LinkCounters {
public:
    // The stretches kept: ten-second spans, sixty of them. The last minute
    // is the span under way and the five before it, the last ten minutes
    // the span under way and the 59 before it.
    static constexpr uint64_t SpanMicros = 10'000'000;
    static constexpr int Spans = 60;
    static constexpr int MinuteSpans = 6;
    // Distinct queries told apart; any further one is counted under the last.
    static constexpr int QuerySlots = 32;
    // Answer times kept for the last minute's median: more than the line can
    // carry in a minute at 9600 bit/s (about 70 short exchanges a second).
    static constexpr int TimesKept = 8192;

    // Starts with the link down since nowMicros.
    explicit LinkCounters(uint64_t nowMicros = 0);

    // One exchange for the query (its command letter) that ended at nowMicros.
    // Times never go back: a time earlier than the last is taken as the last.
    void Record(char query, const ExchangeResult& result, uint64_t nowMicros);
    // The link's state: up, or waiting for the device. A change is dated
    // nowMicros; telling the same state again changes nothing.
    void SetLinkUp(bool up, uint64_t nowMicros);

    bool LinkUp() const { return up_; }
    uint64_t StateSinceMicros() const { return stateSince_; }
    uint64_t StateChanges() const { return stateChanges_; }  // since start

    CountsSummary SinceStart() const;
    CountsSummary LastMinute(uint64_t nowMicros) const { return Recent(MinuteSpans, nowMicros); }
    CountsSummary LastTenMinutes(uint64_t nowMicros) const { return Recent(Spans, nowMicros); }
    // The last ten minutes span by span, oldest first; the last is the span under way.
    std::array<ExchangeCounts, Spans> Strip(uint64_t nowMicros) const;
    AnswerTimes AnswerTimesLastMinute(uint64_t nowMicros) const;
    const AnswerHistogram& AnswerTimesSinceStart() const { return histogram_; }

private:
    struct Span {
        uint64_t number = 0;  // time / SpanMicros; spans not yet used hold 0
        ExchangeCounts counts;
        uint32_t exchanges[QuerySlots] = {};
        uint32_t answers[QuerySlots] = {};
    };
    struct Time {
        uint64_t at = 0;
        uint64_t micros = 0;
    };

    int Slot(char query);
    Span& SpanAt(uint64_t nowMicros);
    CountsSummary Recent(int spans, uint64_t nowMicros) const;
    uint64_t Clamped(uint64_t nowMicros) const { return nowMicros < last_ ? last_ : nowMicros; }

    bool up_ = false;
    uint64_t stateSince_ = 0;
    uint64_t stateChanges_ = 0;
    uint64_t last_ = 0;  // the latest time told

    std::array<int8_t, 256> slotOf_;  // query letter -> slot, -1 when not seen
    std::array<char, QuerySlots> queryOf_ = {};
    int slotsUsed_ = 0;

    ExchangeCounts total_;
    uint64_t totalExchanges_[QuerySlots] = {};
    uint64_t totalAnswers_[QuerySlots] = {};
    std::array<Span, Spans> spans_ = {};
    std::array<Time, TimesKept> times_ = {};  // a ring; next_ is the oldest once full
    int nextTime_ = 0;
    int timesHeld_ = 0;
    AnswerHistogram histogram_;
};
