// A command that came for a board on PREFIX/<address>/set/<command>, checked
// as merovin-cli checks its own command line: what goes to the board, or why
// nothing does.
#pragma once
#include <string>

#include "protocol/CommandTable.h"
#include "serve/LineRequest.h"

namespace serve {

// The one-shot commands a broker or a page may send: the window's and the tool's.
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

// A one-shot from the broker or a page as the owner's request: the board's
// address as its text came ("3"), the command and its payload as ReadOneShot
// reads them; refused with the reason when either is wrong.
LineRequest OneShotRequest(DoorId door, const std::string& address, const std::string& command,
    const std::string& payload, uint64_t receivedMicros);

// The word a request ended with: "answered", a failure's label ("no_answer"),
// or the verdict's ("refused", "busy", "expired", "device_gone").
std::string OutcomeWord(const LineOutcome& outcome);
// The response to a one-shot, as the broker and the pages give it:
// {"command": ..., "outcome": ..., "answer": ..., "seconds": ..., "reason": ...}.
std::string ResponseJson(const LineRequest& request, const LineOutcome& outcome, uint64_t nowMicros);

}  // namespace serve
