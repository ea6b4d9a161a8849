// One exchange with a board, run the one way every program runs it: the
// request of a command of the table framed for the board it is meant for,
// sent after the line's pause, its answer read and checked against that
// board's address, counted through the link's exchange observer, and a valid
// answer decoded into readings.
//
// A device that goes away. The exchange that meets the loss ends in
// DeviceGone: it is counted once, and the link writes the one line that says
// so. Until the device is back every later exchange is not tried: nothing is
// framed or sent, nothing is counted and no line is written; it ends Skipped,
// with DeviceGone as its outcome. Counting those too would only count how
// many boxes were ticked or boards named, not anything that happened on the
// line; the window, merovin-cli and every later program count alike.
#pragma once
#include <functional>
#include <string>

#include "protocol/BoardCommands.h"
#include "protocol/CommandTable.h"
#include "protocol/Outcome.h"

class BoardLink;

namespace Board {

enum class Attempt : uint8_t {
    Exchanged,  // the request went out and its answer, or the failure, came
    Skipped,    // the device is away: nothing was sent (outcome DeviceGone)
    Refused,    // the text holds a control byte: nothing was framed or sent
};

// A valid answer that is not of the layout its command brings: the words of
// a message, and the label scripts read.
inline constexpr OutcomeWords OtherLayout = {"unexpected answer", "unexpected_answer"};

struct Exchange {
    Attempt attempt = Attempt::Skipped;
    ExchangeResult result{Outcome::DeviceGone, 0};  // Refused: NoAnswer, nothing was asked
    std::string answer;                             // a valid answer's text, letter first
    bool fits = false;                              // answered in the layout the command brings
    Readings readings;                              // of a fitting answer

    bool Tried() const { return attempt == Attempt::Exchanged; }
};

// Runs the command with its payload (what follows the command character: the
// display text, the mask, OUT0's four digits, the mode letter; for the set
// clock its twelve digits, or empty for the PC's local time when the request
// goes out) to the board at `address` ("0" to "7"). `sent`, when given, runs
// after the request has gone out and before its answer is read.
Exchange RunExchange(BoardLink& link, const Command& command, const std::string& payload, char address,
    const std::function<void()>& sent = {});

}  // namespace Board
