// What serve knows of each board on its line: the last readings of every
// query, whether it answers, and its answers and failures over the last
// minute, its last failures and commands, with the JSON published for it.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "words/Fields.h"
#include "protocol/Exchange.h"
#include "telemetry/LinkCounters.h"

namespace serve {
using words::Field;
using words::Query;

class ServedBoard {
public:
    ServedBoard(int address, int offlineAfter, uint64_t nowMicros);

    int Address() const { return address_; }
    char AddressChar() const { return char('0' + address_); }

    // One query's exchange of the round under way (not tried ones change nothing).
    void Take(Query query, const Board::Exchange& x, uint64_t nowMicros);
    // A one-shot's exchange: counted with the rest.
    void Count(const Board::Command& command, const Board::Exchange& x, uint64_t nowMicros);
    // The round has ended; linkUp: the line's device is there.
    void EndRound(bool linkUp, uint64_t nowMicros);

    // Answering: not away, and not offlineAfter rounds in a row without an answer.
    bool Available() const;
    // The retained state: the readings under the names and in the units of
    // merovin-cli --json read all, the link's state, and the last minute's
    // answers and failures by reason.
    std::string StateJson(uint64_t nowMicros) const;

    // A command's line for the browser console: "TIME start 0 by anna: answered".
    void NoteCommand(const std::string& line);
    // The last failed queries ("TIME temp: no_answer") and the last
    // commands, newest last, as two JSON members: "failures": [...], "commands": [...].
    std::string RecentJson() const;

private:
    int address_;
    int offlineAfter_;
    bool linkUp_ = true;
    int silentRounds_ = 0;  // rounds in a row in which nothing answered
    bool answeredThisRound_ = false;
    bool triedThisRound_ = false;
    std::vector<Field> values_;       // the last value of each name, in the output's order
    mutable std::string valuesJson_;  // their JSON object; empty when one changed since
    LinkCounters counters_;
    std::deque<std::string> failures_;
    std::deque<std::string> commands_;
};

}  // namespace serve
