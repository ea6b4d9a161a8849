// The failure reasons of the answer reader and what each means at the line.
#include "cli/CliFailures.h"

#include <utility>

#include "protocol/prik_232.h"

namespace cli {

std::string ReasonInEnglish(const std::string& reason)
{
    const std::pair<const char*, const char*> table[] = {
        {Reason::NoAnswer, "no answer: the board sent nothing (board off, wrong port, wrong address or cable)"},
        {Reason::NoAddress, "the answer broke off after its start, before the address"},
        {Reason::WrongAddress, "the answer came from another address"},
        {Reason::NoCR, "the answer broke off before its end (no CR)"},
        {Reason::NoCRC, "the answer broke off before its checksum"},
        {Reason::BadCRC, "the answer's checksum is wrong (noise or a damaged line)"},
    };
    for (const auto& [words, english] : table)
        if (reason == words)
            return english;
    return {};
}

std::string LastFailureReason(const std::vector<std::string>& logLines)
{
    const std::string prefix = FailurePrefix;
    for (auto it = logLines.rbegin(); it != logLines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0)
            return it->substr(prefix.size());
    return {};
}

std::string ExplainedReason(const std::string& reason)
{
    const std::string english = ReasonInEnglish(reason);
    return english.empty() ? reason : reason + " (" + english + ")";
}

}  // namespace cli
