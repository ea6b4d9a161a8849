// What merovin-cli prints: the decoded values as "name value" lines or one
// JSON object, the boards a scan found, and the port list as JSON.
#pragma once
#include <string>
#include <vector>

#include "platform/SerialPorts.h"
#include "words/Fields.h"

namespace cli {

using words::Field;

// Text output escapes control characters in values and names (TerminalText).
std::string FieldsText(const std::vector<Field>& fields);  // "name value\n" each

struct BoardFound {
    int address = 0;
    std::string clock;
};
std::string ScanText(const std::vector<BoardFound>& boards);  // "address N clock dd.mm.yy hh:mm:ss\n" each
std::string ScanJson(const std::vector<BoardFound>& boards);  // {"scan": [{"address": N, "clock": "..."}]}

std::string PortsText(const std::vector<platform::SerialPortInfo>& ports);
std::string PortsJson(const std::vector<platform::SerialPortInfo>& ports);

}  // namespace cli
