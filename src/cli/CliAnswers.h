// The answer each query of merovin-cli expects, and its values under the
// output names, decoded by the functions the window's fields use.
#pragma once
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

namespace cli {

// True when the answer carries the letter of the query's answer and its
// whole layout, the condition on which the window decodes it.
bool AnswerFits(Query query, const std::string& answer);

// The values of a fitting answer, in the order the window's fields hold
// them: "laps" gives state0, mask0, bits0, lap00 to lap03, then the same of
// stopwatch 1; "stopwatches" stopwatch0 and stopwatch1; "inputs" inputs0 and
// inputs1; "clock" and "temp" one value each.
std::vector<Field> AnswerFields(Query query, const std::string& answer);

}  // namespace cli
