// What merovin-cli prints: the decoded values as "name value" lines or one
// JSON object, the boards a scan found, and the port list as JSON.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/SerialPorts.h"

namespace cli {

// One value as the window shows it, under its output name (temp, clock,
// stopwatch0, ..., lap13).
struct Field {
    std::string name;
    std::string value;
};

// Puts fields into the order of the output names: temp, clock, stopwatch0,
// stopwatch1, inputs0, inputs1, state0, state1, mask0, mask1, bits0, bits1,
// lap00 ... lap03, lap10 ... lap13.
void SortFields(std::vector<Field>& fields);

// Text output escapes control characters in values and names (TerminalText).
std::string FieldsText(const std::vector<Field>& fields);  // "name value\n" each
// {"name": value, ...} and a line end: temp in degrees Celsius, inputs, masks
// and state bits as integers, stopwatch and lap times in seconds, as numbers;
// clock and state as strings; a value that is not a number stays a string.
std::string FieldsJson(const std::vector<Field>& fields);
// One value as FieldsJson writes it.
std::string FieldJsonValue(const Field& field);

struct BoardFound {
    int address = 0;
    std::string clock;
};
std::string ScanText(const std::vector<BoardFound>& boards);  // "address N clock dd.mm.yy hh:mm:ss\n" each
std::string ScanJson(const std::vector<BoardFound>& boards);  // {"scan": [{"address": N, "clock": "..."}]}

std::string PortsText(const std::vector<platform::SerialPortInfo>& ports);
std::string PortsJson(const std::vector<platform::SerialPortInfo>& ports);

// "[a, b]" and {"name": value, ...} of values already formatted as JSON.
std::string JsonArray(const std::vector<std::string>& items);
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members);

// A JSON string of the board's 8-bit text: bytes above 127 are taken in the
// board's character set, Windows-1250 (as the window shows them), control
// characters escaped.
std::string JsonString(const std::string& text);
// A JSON string of a name from the machine (a path, a USB string, a process
// name), which Linux keeps as UTF-8: valid UTF-8 as it is, any other byte as
// its Latin-1 character, control characters escaped.
std::string JsonName(const std::string& text);

}  // namespace cli
