// What a door asks of the line's owner, and what it gets back. A door turns
// its clients' requests (a broker's message, a page's POST, a frame on the
// shared line) into LineRequests, and each LineOutcome into its clients'
// answer; the owner knows nothing of how they came.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/CommandTable.h"
#include "protocol/Exchange.h"

namespace serve {

// A door, as the owner numbers them in the order they were added.
using DoorId = size_t;

// How a request ended.
enum class Verdict : uint8_t {
    Exchanged,   // it went out; the exchange says what came back
    Busy,        // the line's wait was full: refused at once, never sent
    Expired,     // it waited longer than the owner allows: never sent
    Refused,     // no such board on this line, or a command the board cannot take
    DeviceAway,  // the line's device is away: not kept
};

// The word a verdict is answered with ("busy", "expired", ...); Exchanged: "".
const char* VerdictWord(Verdict verdict);

struct LineOutcome {
    Verdict verdict = Verdict::Refused;
    Board::Exchange exchange;  // Exchanged: how it went
    std::string reason;        // Refused, Busy, Expired, DeviceAway: why, in words
};

struct LineRequest {
    DoorId door = 0;
    int address = 0;                          // the board's, 0 to 7
    const Board::Command* command = nullptr;  // null: refused with `refusal`
    std::string payload;                      // what follows the command character
    std::string refusal;                      // why a request without a command cannot go
    std::string name;                         // as the log and the answers name it ("lap 0 2")
    std::string who;                          // the client, for the log; may be empty
    uint64_t receivedMicros = 0;
    // Called once, on serve's thread, when the request has ended.
    std::function<void(const LineRequest&, const LineOutcome&)> done;
};

// What the doors have asked of the line, counted per door.
struct DoorCounts {
    uint64_t received = 0;  // every request the door handed in
    uint64_t sent = 0;      // went out on the line
    uint64_t busy = 0;      // refused at once: the wait was full
    uint64_t expired = 0;   // waited too long, never sent
    uint64_t refused = 0;   // for no board of the line, a command the board cannot take, or the device away
};

}  // namespace serve
