// The words that name what is asked of a board, as merovin-cli's command
// line, serve's broker and its pages give them: the queries ("temp",
// "laps", ...) and the one-shot commands ("start 0", "lap 0 2", "text ..."),
// each checked the way the window's fields check them, and turned into
// what goes to the board.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "protocol/CommandTable.h"

namespace words {

// The board's queries (Laps, Clock, Stopwatches, Inputs, Temperature): the
// commands of the board's table with a data answer.
using Query = Board::CommandId;

// The queries' words in the board table's order, and the word of one query.
struct QueryWord {
    const char* word;
    Query query;
};
extern const QueryWord QueryWords[5];
const char* QueryName(Query query);
// "temp" as its query; "all" and anything else: nothing.
std::optional<Query> QueryNamed(const std::string& word);

// A one-shot command's words read: the command's text (its character and
// payload) or why nothing goes out ("lap: needs the stopwatch ...").
struct BoardCommandWords {
    bool known = false;       // the first word names a command that carries a text
    std::string commandText;  // what follows the address in the frame
    std::string error;
};
// {"lap", "0", "2"}, {"text", "Hello"}, {"out0", "300"}, ... (not set-clock,
// whose text is made when it goes out).
BoardCommandWords ReadBoardCommand(const std::vector<std::string>& words);

// A whole number of decimal digits (no sign, no space) from low to high.
std::optional<int> Number(const std::string& text, int low, int high);

// Seconds with up to three decimals ("2", "0.5") as milliseconds; nothing
// past maxSeconds or when not in that form.
std::optional<int> Milliseconds(const std::string& text, int maxSeconds);

}  // namespace words
