// Why an exchange failed, in the log's words and in plain English, for the
// command-line tool's standard error.
#pragma once
#include <string>
#include <vector>

namespace cli {

// The plain-English meaning of one of the six failure reasons that the link
// writes after "**********  " ("Chybi odpoved", ...); empty for another text.
std::string ReasonInEnglish(const std::string& reason);

// The reason of the last failure line among the log lines (the text after
// the asterisks), or empty when there is none.
std::string LastFailureReason(const std::vector<std::string>& logLines);

// "Chybi odpoved (no answer: ...)": the reason followed by its meaning.
std::string ExplainedReason(const std::string& reason);

}  // namespace cli
