// The values of each query of merovin-cli under their output names, made
// from the readings the window's fields are made from.
#pragma once
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "protocol/BoardCommands.h"

namespace cli {

// The values of an answer's readings for the query, in the order the
// window's fields hold them: "laps" gives state0, mask0, bits0, lap00 to
// lap03, then the same of stopwatch 1; "stopwatches" stopwatch0 and
// stopwatch1; "inputs" inputs0 and inputs1; "clock" and "temp" one value
// each. None when the readings lack the query's layout.
std::vector<Field> AnswerFields(Query query, const Board::Readings& r);
// The names of the query's values, in that order.
std::vector<std::string> FieldNames(Query query);

}  // namespace cli
