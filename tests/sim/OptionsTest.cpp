/*
 * Checks how the command line becomes an Options value, or an error text. ParseOptions does not
 * throw at these callers but reports through ParsedOptions: an empty error means that the options
 * can be used, so the tests check it before they look at the values. The later tests cover the
 * address list with its exact messages, and hold the help text against the list of option names.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

sim::ParsedOptions Parse(std::vector<std::string> args) { return sim::ParseOptions(args); }

TEST(Options, DefaultsAreTheBoardsOwn)
{
    const auto p = Parse({});
    ASSERT_EQ(p.error, "");
    EXPECT_FALSE(p.help);
    EXPECT_EQ(p.options.address, 0);
    EXPECT_EQ(p.options.AddressChar(), '0');
    EXPECT_EQ(p.options.baud, 9600);
    EXPECT_FALSE(p.options.steady);
    EXPECT_TRUE(p.options.faults.no_answer.Off());
    // Zero stands for no hang-up and is just the default: given as an argument, "--hangup-after 0"
    // is refused below.
    EXPECT_EQ(p.options.faults.hangup_after, 0);
    // A negative time means that the device stays gone after a hang-up, since 0 is a real value
    // and brings it back without a wait.
    EXPECT_LT(p.options.faults.return_after_ms, 0);
}

TEST(Options, TakesValuesInBothSpellings)
{
    const auto p = Parse({"--address", "7", "--baud=0", "--turnaround", "5", "--link", "/tmp/x", "--record=/tmp/r",
        "--seed", "18446744073709551615", "--stdin-quit", "--steady", "--no-answer", "0.5", "--bad-checksum=2x",
        "--wrong-address", "1", "--stray", "0.1", "--stray-count", "9", "--truncate", "1x", "--no-cr", "0.2", "--noise",
        "3x", "--noise-ms", "250", "--late", "0.3", "--late-ms", "800", "--hangup-after", "4", "--return-after",
        "1500"});
    ASSERT_EQ(p.error, "");
    const sim::Options& o = p.options;
    EXPECT_EQ(o.AddressChar(), '7');
    EXPECT_EQ(o.baud, 0);
    EXPECT_EQ(o.turnaround_ms, 5);
    EXPECT_EQ(o.link, "/tmp/x");
    EXPECT_EQ(o.record, "/tmp/r");
    // The largest 64-bit value, so the seed must be read as unsigned over the full width. "-1" is
    // refused in the next test, though C's strtoull would turn it into this same number.
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_TRUE(o.stdin_quit);
    EXPECT_TRUE(o.steady);
    EXPECT_DOUBLE_EQ(o.faults.no_answer.probability, 0.5);
    EXPECT_EQ(o.faults.bad_checksum.count, 2);
    // "1" is a probability of 1.0 and strikes every answer, while the "1x" given to --truncate is
    // a count and strikes once.
    EXPECT_DOUBLE_EQ(o.faults.wrong_address.probability, 1.0);
    EXPECT_DOUBLE_EQ(o.faults.stray.probability, 0.1);
    EXPECT_EQ(o.faults.stray_count, 9);
    EXPECT_EQ(o.faults.truncate.count, 1);
    EXPECT_DOUBLE_EQ(o.faults.no_cr.probability, 0.2);
    EXPECT_EQ(o.faults.noise.count, 3);
    EXPECT_EQ(o.faults.noise_ms, 250);
    EXPECT_DOUBLE_EQ(o.faults.late.probability, 0.3);
    EXPECT_EQ(o.faults.late_ms, 800);
    EXPECT_EQ(o.faults.hangup_after, 4);
    EXPECT_EQ(o.faults.return_after_ms, 1500);
}

TEST(Options, RefusesBadArguments)
{
    // Besides values out of range, the list has an option at the end with no value, an empty
    // value, letters O in place of zeros, a value given to a plain switch, an unknown name and a
    // word without dashes.
    const std::vector<std::vector<std::string>> bad = {
        {"--address", "8"},
        {"--address", "-1"},
        {"--address", "x"},
        {"--address"},
        {"--baud", "-9600"},
        {"--baud", "96OO"},
        {"--turnaround", ""},
        {"--no-answer", "2"},
        {"--late", "often"},
        {"--hangup-after", "0"},
        {"--seed", "-1"},
        {"--link", ""},
        {"--stdin-quit=yes"},
        {"--frobnicate"},
        {"address", "3"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_NE(Parse(args).error, "");
    }
}

TEST(Options, PlaysTheBoardsOfTheAddressList)
{
    struct Case {
        std::vector<std::string> args;
        const char* boards;  // AddressChars()
    };
    // The result has one character for each board in the order given, so "6,1" stays "61" and is
    // not sorted. A single --address gives a list of one.
    const Case cases[] = {
        {{}, "0"}, {{"--address", "5"}, "5"}, {{"--addresses", "0,3"}, "03"}, {{"--addresses=0,3,5"}, "035"},
        {{"--addresses", "6,1"}, "61"}, {{"--addresses", "7"}, "7"},
        {{"--addresses", "0,3", "--addresses", "4,5"}, "45"},  // the last one given, as for every option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto p = Parse(c.args);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.AddressChars(), c.boards);
    }
}

TEST(Options, RefusesABadAddressListWithItsReason)
{
    const std::string form = "--addresses takes addresses from 0 to 7 separated by commas, not ";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The two options clash in either order, and also when --address=0 only repeats the default.
    // The parser must therefore note that an option was given and can't judge by its value.
    const Case cases[] = {
        {{"--address", "3", "--addresses", "0,3"}, "--address and --addresses do not go together"},
        {{"--addresses", "0,3", "--address=0"}, "--address and --addresses do not go together"},
        {{"--addresses", "0,3,3"}, "--addresses names 3 twice"},
        {{"--addresses", "5,0,5"}, "--addresses names 5 twice"},
        {{"--addresses", "0,8"}, form + "\"0,8\""},
        {{"--addresses", "-1"}, form + "\"-1\""},
        {{"--addresses", "0,,3"}, form + "\"0,,3\""},
        {{"--addresses", "0,3,"}, form + "\"0,3,\""},
        {{"--addresses", ",3"}, form + "\",3\""},
        {{"--addresses", "0 3"}, form + "\"0 3\""},
        {{"--addresses", "0;3"}, form + "\"0;3\""},
        {{"--addresses", "03"}, form + "\"03\""},
        {{"--addresses="}, form + "\"\""},
        {{"--addresses"}, "--addresses needs a value"},
    };
    // The texts are compared whole, as ProgramTest also expects them inside the program's own
    // error line. An empty value after "=" and no value at all give different messages.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(Parse(c.args).error, c.error);
    }
}

TEST(Options, HelpDocumentsEveryOptionAndNothingElse)
{
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h"}).help);
    const std::string help = sim::HelpText();
    const auto names = sim::OptionNames();
    for (const auto& name : names) {
        // The name must start an indented help line and be followed by a space, comma, equals sign
        // or line end. Without that last part, the line for --addresses would also pass for
        // --address.
        EXPECT_TRUE(std::regex_search(help, std::regex("\\n  " + name + "[ ,=\\n]"))) << name;
    }
    const std::set<std::string> known(names.begin(), names.end());
    const std::regex option("--[a-z][a-z-]*");
    // The other direction: every long option the help mentions must exist. The iterator refers to
    // help and option without copying them, so both have to be named variables that outlive the
    // loop.
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(known.count(it->str())) << "help mentions " << it->str();
    }
}

}  // namespace
