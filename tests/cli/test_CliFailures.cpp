// The failure reasons as the tool reports them: made from the exchange's
// outcome, each of the six in the log's words and explained in English.
#include <gtest/gtest.h>

#include <set>

#include "cli/CliFailures.h"

namespace {

TEST(CliFailures, EachOfTheSixFailuresHasItsOwnMeaning)
{
    const std::pair<Outcome, const char*> failures[] = {
        {Outcome::NoAnswer, "Chybi odpoved"},
        {Outcome::NoAddress, "Chybi adresa"},
        {Outcome::WrongAddress, "Spatna Adresa"},
        {Outcome::NoCR, "Chybi CR"},
        {Outcome::NoCRC, "Chybi CRC"},
        {Outcome::BadCRC, "Vadne CRC"},
    };
    std::set<std::string> meanings;
    for (const auto& [outcome, words] : failures) {
        const std::string english = cli::ReasonInEnglish(outcome);
        EXPECT_FALSE(english.empty()) << words;
        meanings.insert(english);
        EXPECT_EQ(cli::ExplainedReason(outcome), std::string(words) + " (" + english + ")");
    }
    EXPECT_EQ(meanings.size(), 6u);
    EXPECT_NE(cli::ReasonInEnglish(Outcome::NoAnswer).find("no answer"), std::string::npos);
    EXPECT_EQ(cli::ExplainedReason(Outcome::Answered), "");
    EXPECT_EQ(cli::ExplainedReason(Outcome::DeviceGone), "") << "the device's own message says it";
}

}  // namespace
