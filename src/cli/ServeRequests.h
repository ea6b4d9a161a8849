// A command that came for a board on PREFIX/<address>/set/<command>, checked
// as merovin-cli checks its own command line: what goes to the board, or why
// nothing does.
#pragma once
#include <string>

#include "protocol/CommandTable.h"

namespace cli {

// The one-shot commands a broker may send: the window's and the tool's.
inline constexpr const char* OneShotNames[] = {"start", "lap", "reset", "set-clock", "mode", "text", "mask", "out0"};

struct OneShot {
    std::string name;                         // "lap 0 2", for the log and the response
    const Board::Command* command = nullptr;  // null when refused
    std::string payload;                      // what follows the command character
    std::string refusal;                      // why nothing is sent
};

// command: the topic's last level; payload: the arguments as text ("0 2";
// "" or "YYYY-MM-DD hh:mm:ss" for set-clock; the whole text for text).
OneShot ReadOneShot(const std::string& command, const std::string& payload);

}  // namespace cli
