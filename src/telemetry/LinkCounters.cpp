// The link's counters: a running total, a ring of ten-second spans for the
// last ten minutes, and a ring of answer times for the last minute's median.
#include "telemetry/LinkCounters.h"

#include <algorithm>

// Each exchange is counted three ways at once: in totals since start, in the ring of ten-second
// spans and, when answered, in the ring of answer times and the histogram. Nothing expires on a
// timer: a span is emptied when a later one needs its place, and the readers pass over what is too
// old by comparing span numbers. Record and SetLinkUp move the latest time forward, and the
// readers clamp to it, so a window never ends before the newest record.
uint64_t ExchangeCounts::Exchanges() const
{
    uint64_t n = 0;
    for (const uint64_t c : outcomes)
        n += c;
    return n;
}

void ExchangeCounts::Add(const ExchangeCounts& other)
{
    for (int i = 0; i < OutcomeCount; ++i)
        outcomes[i] += other.outcomes[i];
}

LinkCounters::LinkCounters(uint64_t nowMicros)
    : stateSince_(nowMicros)
    , last_(nowMicros)
{
    // 0 is a valid slot, so an unseen letter needs a mark of its own.
    slotOf_.fill(-1);
}

int LinkCounters::Slot(char query)
{
    // char may be signed; without the cast a byte above 0x7F would give a negative index.
    int8_t& slot = slotOf_[static_cast<unsigned char>(query)];
    if (slot < 0) {
        // The letter stays at -1 in slotOf_, so it comes here each time and shares slot 31, which
        // keeps the letter that first took it.
        if (slotsUsed_ == QuerySlots)
            return QuerySlots - 1;
        slot = int8_t(slotsUsed_++);
        queryOf_[size_t(slot)] = query;
    }
    return slot;
}

// The span that holds nowMicros, emptied first when it last held an older one.
LinkCounters::Span& LinkCounters::SpanAt(uint64_t nowMicros)
{
    const uint64_t number = nowMicros / SpanMicros + 1;  // 0 marks a span never used
    // Numbers 60 apart share a place: time 5 s has number 1 and time 605 s number 61, and both
    // fall on index 1.
    Span& span = spans_[size_t(number % Spans)];
    if (span.number != number)
        span = Span{number, {}, {}, {}};
    return span;
}

void LinkCounters::Record(char query, const ExchangeResult& result, uint64_t nowMicros)
{
    // Clamping comes before everything else, so that the spans and the ring of times see the same
    // time and an older one cannot empty a newer span.
    nowMicros = Clamped(nowMicros);
    last_ = nowMicros;
    const int outcome = int(result.outcome);
    const int slot = Slot(query);
    const bool answered = result.Answered();

    ++total_.outcomes[outcome];
    ++totalExchanges_[slot];
    totalAnswers_[slot] += answered;

    Span& span = SpanAt(nowMicros);
    ++span.counts.outcomes[outcome];
    ++span.exchanges[slot];
    span.answers[slot] += answered;

    if (!answered)
        return;
    // Only answers reach the ring and the histogram; a failure has no answer time to add. Once
    // 8192 are held, the oldest is overwritten.
    times_[size_t(nextTime_)] = {nowMicros, result.answerMicros};
    nextTime_ = (nextTime_ + 1) % TimesKept;
    timesHeld_ = std::min(timesHeld_ + 1, TimesKept);

    const auto& bounds = AnswerHistogram::BoundsMicros;
    // lower_bound makes each bound inclusive: 10'000 falls in bucket 0, 10'001 in bucket 1, and
    // anything above 1'000'000 gives index 11, the last bucket.
    const auto bucket = std::lower_bound(bounds.begin(), bounds.end(), result.answerMicros) - bounds.begin();
    ++histogram_.counts[size_t(bucket)];
    histogram_.sumMicros += result.answerMicros;
    ++histogram_.count;
}

void LinkCounters::SetLinkUp(bool up, uint64_t nowMicros)
{
    // Returning here keeps stateSince_ at the first report of a state that is told again and
    // again.
    if (up == up_)
        return;
    nowMicros = Clamped(nowMicros);
    last_ = nowMicros;
    up_ = up;
    stateSince_ = nowMicros;
    ++stateChanges_;
}

CountsSummary LinkCounters::SinceStart() const
{
    CountsSummary s;
    s.all = total_;
    for (int i = 0; i < slotsUsed_; ++i)
        s.queries.push_back({queryOf_[size_t(i)], totalExchanges_[i], totalAnswers_[i]});
    return s;
}

CountsSummary LinkCounters::Recent(int spans, uint64_t nowMicros) const
{
    const uint64_t newest = Clamped(nowMicros) / SpanMicros + 1;
    CountsSummary s;
    // Every query seen since start gets an entry, with zeros when it has nothing in the window, in
    // the same slot order as SinceStart.
    s.queries.resize(size_t(slotsUsed_));
    for (int i = 0; i < slotsUsed_; ++i)
        s.queries[size_t(i)].query = queryOf_[size_t(i)];
    for (const Span& span : spans_) {
        // With newest 61 and spans 6, numbers 56 to 61 are taken.
        if (span.number == 0 || span.number > newest || newest - span.number >= uint64_t(spans))
            continue;
        s.all.Add(span.counts);
        for (int i = 0; i < slotsUsed_; ++i) {
            s.queries[size_t(i)].exchanges += span.exchanges[i];
            s.queries[size_t(i)].answers += span.answers[i];
        }
    }
    return s;
}

std::array<ExchangeCounts, LinkCounters::Spans> LinkCounters::Strip(uint64_t nowMicros) const
{
    const uint64_t newest = Clamped(nowMicros) / SpanMicros + 1;
    std::array<ExchangeCounts, Spans> strip = {};
    for (const Span& span : spans_) {
        if (span.number == 0 || span.number > newest || newest - span.number >= uint64_t(Spans))
            continue;
        // With newest 61, number 61 goes to index 59 and number 2 to index 0; stretches without a
        // record stay zero.
        strip[size_t(Spans - 1 - int(newest - span.number))] = span.counts;
    }
    return strip;
}

AnswerTimes LinkCounters::AnswerTimesLastMinute(uint64_t nowMicros) const
{
    const uint64_t newest = Clamped(nowMicros) / SpanMicros + 1;
    std::vector<uint64_t> micros;
    micros.reserve(size_t(timesHeld_));
    for (int i = 0; i < timesHeld_; ++i) {
        const Time& t = times_[size_t(i)];
        const uint64_t number = t.at / SpanMicros + 1;
        // The window is cut by span number, as in Recent, so both cover the same time: at 65 s it
        // begins at 10 s, not at 5 s.
        if (number <= newest && newest - number < uint64_t(MinuteSpans))
            micros.push_back(t.micros);
    }
    AnswerTimes a;
    a.count = micros.size();
    if (micros.empty())
        return a;
    // Four times give index 1, the second smallest. The empty case has returned by now, as size()
    // - 1 would wrap.
    const auto middle = micros.begin() + std::ptrdiff_t((micros.size() - 1) / 2);
    std::nth_element(micros.begin(), middle, micros.end());
    a.medianMicros = *middle;
    a.worstMicros = *std::max_element(micros.begin(), micros.end());
    return a;
}
