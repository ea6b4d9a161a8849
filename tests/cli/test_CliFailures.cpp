// The failure reasons as the tool reports them: taken from the log lines the
// link writes, and each of the six explained in English.
#include <gtest/gtest.h>

#include <set>

#include "cli/CliFailures.h"

namespace {

TEST(CliFailures, EachOfTheSixReasonsHasItsOwnMeaning)
{
    const char* reasons[] = {"Chybi odpoved", "Chybi adresa", "Spatna Adresa", "Chybi CR", "Chybi CRC", "Vadne CRC"};
    std::set<std::string> meanings;
    for (const char* r : reasons) {
        const std::string english = cli::ReasonInEnglish(r);
        EXPECT_FALSE(english.empty()) << r;
        meanings.insert(english);
        EXPECT_EQ(cli::ExplainedReason(r), std::string(r) + " (" + english + ")");
    }
    EXPECT_EQ(meanings.size(), 6u);
    EXPECT_NE(cli::ReasonInEnglish("Chybi odpoved").find("no answer"), std::string::npos);
    EXPECT_EQ(cli::ReasonInEnglish("chybi odpoved"), "") << "the log's words as they stand";
    EXPECT_EQ(cli::ExplainedReason("unexpected answer O"), "unexpected answer O");
}

TEST(CliFailures, TheLastFailureLineOfTheLogGivesTheReason)
{
    EXPECT_EQ(cli::LastFailureReason({}), "");
    EXPECT_EQ(cli::LastFailureReason({"Start Komunikace", "PRT Open=0"}), "");
    EXPECT_EQ(
        cli::LastFailureReason({"**********  Chybi odpoved", "T4C90", "**********  Vadne CRC", "O"}), "Vadne CRC");
}

}  // namespace
