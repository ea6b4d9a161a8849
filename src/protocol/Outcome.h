// What one exchange with the board came to, as a value: an answer, one of the
// six ways an answer fails, or the device gone. The log line, the command-line
// tool's message and any count are all made from this value, never from text.
#pragma once
#include <cstdint>

enum class Outcome : uint8_t {
    Answered,      // a valid answer is in BoardLink::Answer()
    NoAnswer,      // "Chybi odpoved": nothing, or no start byte, in time
    NoAddress,     // "Chybi adresa": the answer broke off after its start byte
    WrongAddress,  // "Spatna Adresa": another board's address
    NoCR,          // "Chybi CR": no CR in time or within the longest answer
    NoCRC,         // "Chybi CRC": the answer broke off after its CR
    BadCRC,        // "Vadne CRC": the checksum does not match
    DeviceGone,    // the device went away, or is not back yet: nothing was exchanged
};

// The outcomes, in order, for tables and counters indexed by outcome.
inline constexpr int OutcomeCount = int(Outcome::DeviceGone) + 1;

// One exchange: its outcome and, for an answer, the microseconds from the
// request's write to the answer's last byte (0 otherwise).
struct ExchangeResult {
    Outcome outcome = Outcome::NoAnswer;
    uint64_t answerMicros = 0;
    bool Answered() const { return outcome == Outcome::Answered; }
};

// The words of the failure line, after its asterisks, for each failure.
namespace Reason {
inline constexpr const char* NoAnswer = "Chybi odpoved";
inline constexpr const char* NoAddress = "Chybi adresa";
inline constexpr const char* WrongAddress = "Spatna Adresa";
inline constexpr const char* NoCR = "Chybi CR";
inline constexpr const char* NoCRC = "Chybi CRC";
inline constexpr const char* BadCRC = "Vadne CRC";
}  // namespace Reason
inline constexpr const char* FailurePrefix = "**********  ";
// What is said of a device that went away, after its name.
inline constexpr const char* DeviceGoneWords = "has gone away (hung up or unplugged)";

// The words of each outcome, in the order of Outcome: the failure line's
// (empty for Answered, and for DeviceGone, which has a line of its own) and
// the label that scripts and metrics use ("no_answer"; empty for Answered).
struct OutcomeWords {
    const char* reason;
    const char* label;
};
inline constexpr OutcomeWords OutcomeTable[OutcomeCount] = {
    {"", ""},
    {Reason::NoAnswer, "no_answer"},
    {Reason::NoAddress, "no_address"},
    {Reason::WrongAddress, "wrong_address"},
    {Reason::NoCR, "no_cr"},
    {Reason::NoCRC, "no_crc"},
    {Reason::BadCRC, "bad_crc"},
    {"", "device_gone"},
};

constexpr const char* FailureReason(Outcome outcome) { return OutcomeTable[int(outcome)].reason; }
constexpr const char* ReasonLabel(Outcome outcome) { return OutcomeTable[int(outcome)].label; }
