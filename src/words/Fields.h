// The readings of each query as values under their output names (temp,
// clock, stopwatch0, ..., lap13), as the window shows them, and as JSON in
// their units: what merovin-cli prints and serve publishes alike.
#pragma once
#include <string>
#include <vector>

#include "protocol/BoardCommands.h"
#include "words/CommandWords.h"

namespace words {

// One value as the window shows it, under its output name.
struct Field {
    std::string name;
    std::string value;
};

// The values of an answer's readings for the query, in the order the
// window's fields hold them: "laps" gives state0, mask0, bits0, lap00 to
// lap03, then the same of stopwatch 1; "stopwatches" stopwatch0 and
// stopwatch1; "inputs" inputs0 and inputs1; "clock" and "temp" one value
// each. None when the readings lack the query's layout.
std::vector<Field> AnswerFields(Query query, const Board::Readings& r);
// The names of the query's values, in that order.
std::vector<std::string> FieldNames(Query query);

// Puts fields into the order of the output names: temp, clock, stopwatch0,
// stopwatch1, inputs0, inputs1, state0, state1, mask0, mask1, bits0, bits1,
// lap00 ... lap03, lap10 ... lap13.
void SortFields(std::vector<Field>& fields);

// {"name": value, ...} and a line end: temp in degrees Celsius, inputs, masks
// and state bits as integers, stopwatch and lap times in seconds, as numbers;
// clock and state as strings; a value that is not a number stays a string.
std::string FieldsJson(const std::vector<Field>& fields);
// One value as FieldsJson writes it.
std::string FieldJsonValue(const Field& field);

}  // namespace words
