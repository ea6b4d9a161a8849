// What merovin-cli watch prints: one row per round with its local time, the
// link's state and the values of the queries asked, as text, as CSV under a
// header row, or as one JSON object per line. A query that failed shows the
// reason in each of its cells.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

namespace cli {

struct Row {
    std::time_t time = 0;  // when the round began
    bool linkUp = true;
    std::vector<Field> values;  // of the queries that answered
    // The queries that failed, each with its reason ("no_answer", "device_gone", ...).
    std::vector<std::pair<Query, std::string>> failures;
};

// The value names of the queries, in the output order of the names.
std::vector<std::string> RowColumns(const std::vector<Query>& queries);

// "time,link,temp,inputs0,..." and a line end.
std::string CsvHeader(const std::vector<Query>& queries);
// The row in the format, with its line end.
std::string RowLine(const Row& row, const std::vector<Query>& queries, RowFormat format);

}  // namespace cli
