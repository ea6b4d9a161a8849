// Each board's state as serve publishes it.
#include "serve/ServeBoards.h"

#include <algorithm>
#include <ctime>

#include "words/Json.h"
#include "words/LocalTime.h"

namespace serve {
using namespace words;

namespace {

// Gathers one board's readings, link counts, recent failures and commands, and turns them into
// JSON. During a round Take and Count set the two round flags; EndRound folds them into
// silentRounds_, which Available compares with its limit. The readings' JSON is cached in
// valuesJson_, and Take clears it whenever a value changes.
constexpr size_t LinesKept = 10;

void Keep(std::deque<std::string>& lines, std::string line)
{
    // Lines come one at a time, so dropping one is enough: the eleventh pushes out the first.
    lines.push_back(std::move(line));
    if (lines.size() > LinesKept)
        lines.pop_front();
}

std::string JsonLines(const std::deque<std::string>& lines)
{
    std::vector<std::string> items;
    for (const std::string& line : lines)
        items.push_back(JsonString(line));
    return JsonArray(items);
}

}  // namespace

ServedBoard::ServedBoard(int address, int offlineAfter, uint64_t nowMicros)
    : address_(address)
    , offlineAfter_(offlineAfter)
    , counters_(nowMicros)
{
    counters_.SetLinkUp(true, nowMicros);
}

void ServedBoard::Count(const Board::Command& command, const Board::Exchange& x, uint64_t nowMicros)
{
    // An exchange that was not tried must not mark the round, or the board would be blamed for a
    // silence it had no part in.
    if (!x.Tried())
        return;
    counters_.Record(command.letter, x.result, nowMicros);
    triedThisRound_ = true;
    // One answer is enough for the round, whatever failed before or after it.
    answeredThisRound_ = answeredThisRound_ || x.result.Answered();
}

void ServedBoard::Take(Query query, const Board::Exchange& x, uint64_t nowMicros)
{
    Count(Board::CommandOf(query), x, nowMicros);
    if (x.Tried() && !x.result.Answered())
        Keep(failures_, IsoLocalTime(std::time(nullptr)) + " " + QueryName(query) + ": " + ReasonLabel(x.result.outcome));
    // A name absent from this answer keeps its last value. Sorting is needed just for a new name,
    // since a changed value does not move its field.
    for (Field& f : AnswerFields(query, x.readings)) {
        const auto it = std::find_if(values_.begin(), values_.end(), [&](const Field& v) { return v.name == f.name; });
        if (it == values_.end()) {
            values_.push_back(std::move(f));
            SortFields(values_);
            valuesJson_.clear();
        } else if (it->value != f.value) {
            it->value = std::move(f.value);
            valuesJson_.clear();
        }
    }
}

void ServedBoard::EndRound(bool linkUp, uint64_t nowMicros)
{
    linkUp_ = linkUp;
    counters_.SetLinkUp(linkUp, nowMicros);
    // A round in which nothing was tried leaves the count alone. With offlineAfter_ 3, the third
    // silent round makes the board unavailable, and one answer sets the count back to 0.
    if (triedThisRound_)
        silentRounds_ = answeredThisRound_ ? 0 : silentRounds_ + 1;
    triedThisRound_ = answeredThisRound_ = false;
}

bool ServedBoard::Available() const { return linkUp_ && silentRounds_ < offlineAfter_; }

std::string ServedBoard::StateJson(uint64_t nowMicros) const
{
    // The readings' part is made again only when one of them changed: most
    // rounds change only the counts.
    if (valuesJson_.empty()) {
        std::vector<std::pair<std::string, std::string>> members;
        for (const Field& f : values_)
            members.emplace_back(f.name, FieldJsonValue(f));
        valuesJson_ = JsonObject(members);
    }
    std::vector<std::pair<std::string, std::string>> members;
    members.emplace_back("link", JsonString(linkUp_ ? "up" : "waiting"));
    members.emplace_back("available", Available() ? "true" : "false");
    const ExchangeCounts minute = counters_.LastMinute(nowMicros).all;
    members.emplace_back("answers_last_minute", std::to_string(minute.Answers()));
    std::vector<std::pair<std::string, std::string>> failures;
    // Reasons with a count of zero are written too, so the set of names stays the same from one
    // state to the next.
    for (int o = 1; o < OutcomeCount; ++o)
        failures.emplace_back(ReasonLabel(Outcome(o)), std::to_string(minute.outcomes[o]));
    members.emplace_back("failures_last_minute", JsonObject(failures));
    // The readings first, then the link's: one object.
    const std::string health = JsonObject(members);
    // Two characters are just the braces: with no readings there is nothing to join, and a comma
    // would break the JSON.
    if (valuesJson_.size() <= 2)
        return health;
    // Cuts the closing brace of the first object and the opening one of the second: {"temp": 21}
    // and {"link": "up"} become {"temp": 21, "link": "up"}.
    return valuesJson_.substr(0, valuesJson_.size() - 1) + ", " + health.substr(1);
}

void ServedBoard::NoteCommand(const std::string& line) { Keep(commands_, IsoLocalTime(std::time(nullptr)) + " " + line); }

std::string ServedBoard::RecentJson() const
{
    return "\"failures\": " + JsonLines(failures_) + ", \"commands\": " + JsonLines(commands_);
}

}  // namespace serve
