// Why an exchange failed, in the log's words and in plain English, for the
// command-line tool's standard error; made from the exchange's outcome.
#pragma once
#include <string>

#include "protocol/Outcome.h"

namespace cli {

// The plain-English meaning of one of the six failures ("no answer: ...");
// empty for Answered and DeviceGone.
std::string ReasonInEnglish(Outcome outcome);

// "Chybi odpoved (no answer: ...)": the failure line's words followed by
// their meaning; empty for Answered and DeviceGone.
std::string ExplainedReason(Outcome outcome);

}  // namespace cli
