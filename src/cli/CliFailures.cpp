// The six failures of an exchange and what each means at the line.
#include "cli/CliFailures.h"

namespace cli {

// Answered and DeviceGone reach the default and give an empty string, which ExplainedReason takes
// as the sign that there is nothing to explain. A failure added to Outcome needs its own case
// here, or it stays unexplained too.
std::string ReasonInEnglish(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NoAnswer:
        return "no answer: the board sent nothing (board off, wrong port, wrong address or cable)";
    case Outcome::NoAddress:
        return "the answer broke off after its start, before the address";
    case Outcome::WrongAddress:
        return "the answer came from another address";
    case Outcome::NoCR:
        return "the answer broke off before its end (no CR)";
    case Outcome::NoCRC:
        return "the answer broke off before its checksum";
    case Outcome::BadCRC:
        return "the answer's checksum is wrong (noise or a damaged line)";
    default:
        return {};
    }
}

std::string ExplainedReason(Outcome outcome)
{
    const std::string english = ReasonInEnglish(outcome);
    // The inner brackets build a std::string first.
    return english.empty() ? std::string() : FailureReason(outcome) + (" (" + english + ")");
}

}  // namespace cli
