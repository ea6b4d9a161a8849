// merovin-cli's command line: options, the commands and what each sends,
// and the usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseTable.h"
#include "CliWords.h"
#include "cli/CliOptions.h"
#include "platform/ProgramDir.h"
#include "words/LocalTime.h"

namespace {

using cli::Action;
using cli::Query;

// Checks the command line's reading without a board: each test hands words to ParseCliWords and
// looks at the options that come back. An empty error means that the line was accepted, so tests
// of good lines check it alongside the parsed values, and tests of bad lines want it filled. The
// command texts are compared with frames from a shared table, and the times are also given
// straight to words::ParseLocalTime. The tests share no state and can run in any order.
TEST(CliOptions, OptionsBeforeOrAfterTheCommand)
{
    // With only a command given, every option checked here shows its default. Port and com both
    // stay unset, as "" and 0.
    auto o = ParseCliWords({"read", "temp"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.port, "");
    EXPECT_EQ(o.com, 0);
    EXPECT_EQ(o.settingsPath, platform::DefaultSettingsPath()) << "the window's settings file";
    EXPECT_FALSE(o.address.has_value()) << "taken from the settings later";
    EXPECT_EQ(o.retries, 2);
    EXPECT_FALSE(o.json);

    // Mixes the two ways of giving a value, "--port X" and "--settings=X", and puts --json after
    // the command. Zero retries is a value of its own and must replace the default of 2.
    o = ParseCliWords(
        {"--port", "/tmp/board", "--settings=/tmp/m.ini", "--address", "3", "--retries=0", "read", "clock", "--json"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.port, "/tmp/board");
    EXPECT_EQ(o.settingsPath, "/tmp/m.ini");
    EXPECT_EQ(o.address, 3);
    EXPECT_EQ(o.retries, 0);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.action, Action::Read);

    o = ParseCliWords({"--com", "8", "scan"});
    EXPECT_EQ(o.com, 8);
    EXPECT_EQ(o.action, Action::Scan);

    EXPECT_TRUE(ParseCliWords({"--help"}).help);
    EXPECT_TRUE(ParseCliWords({"-h", "nonsense"}).help) << "help wins over what else is wrong";
}

// Each word must give its query and no other. "all" gives the five in the order of
// words::QueryWords, and the vectors are compared with their order.
TEST(CliOptions, ReadAsksTheQueriesOfTheWindow)
{
    const std::pair<const char*, std::vector<Query>> cases[] = {
        {"temp", {Query::Temperature}},
        {"clock", {Query::Clock}},
        {"stopwatches", {Query::Stopwatches}},
        {"laps", {Query::Laps}},
        {"inputs", {Query::Inputs}},
        {"all", {Query::Laps, Query::Clock, Query::Stopwatches, Query::Inputs, Query::Temperature}},
    };
    for (const auto& [what, queries] : cases) {
        const auto o = ParseCliWords({"read", what});
        EXPECT_EQ(o.error, "") << what;
        EXPECT_EQ(o.action, Action::Read);
        EXPECT_EQ(o.queries, queries) << what;
    }
}

TEST(CliOptions, WatchAsksItsQueriesEveryRound)
{
    struct Case {
        std::vector<const char*> args;
        std::vector<Query> queries;
        int everyMs, count;
        cli::RowFormat format;
    };
    // The rows pin down how a list of queries is built: the order of the words is kept and a
    // repeat is dropped. So "inputs temp inputs" asks two queries, and "temp all" puts the
    // temperature first and adds the other four. An interval of ".25" is 250 ms, and 86400 seconds
    // is the longest one taken. A count of 0 stands for a line without --count, as UsageErrors
    // shows that 0 cannot be given.
    const Case cases[] = {
        {{"watch", "temp"}, {Query::Temperature}, 1000, 0, cli::RowFormat::Text},
        {{"watch", "--every", "0.5", "--count", "3", "temp", "inputs"}, {Query::Temperature, Query::Inputs}, 500, 3,
            cli::RowFormat::Text},
        {{"--csv", "watch", "--every=2", "inputs", "temp", "inputs"}, {Query::Inputs, Query::Temperature}, 2000, 0,
            cli::RowFormat::Csv},
        {{"watch", "--json", "--every", ".25", "temp", "all"},
            {Query::Temperature, Query::Laps, Query::Clock, Query::Stopwatches, Query::Inputs}, 250, 0,
            cli::RowFormat::Json},
        {{"watch", "--every", "86400", "clock"}, {Query::Clock}, 86'400'000, 0, cli::RowFormat::Text},
    };
    for (const Case& c : cases) {
        const auto o = ParseCliWords(c.args);
        // A refused row ends the whole test here, as its other values would mean nothing. The
        // message takes the second word, so each row needs at least two.
        ASSERT_EQ(o.error, "") << c.args[1];
        EXPECT_EQ(o.action, Action::Watch);
        EXPECT_EQ(o.queries, c.queries);
        EXPECT_EQ(o.watchEveryMs, c.everyMs);
        EXPECT_EQ(o.watchCount, c.count);
        EXPECT_EQ(cli::WatchFormat(o), c.format);
    }
    EXPECT_EQ(ParseCliWords({"--metrics", "/var/lib/prometheus/node-exporter/board.prom", "watch", "temp"}).metricsPath,
        "/var/lib/prometheus/node-exporter/board.prom");
}

// The command text each command puts into its frame: the text of the frame to
// board 0 in tests/tables/one-shots.txt, the table that the end-to-end tests
// put on the line, from Linux (tests/e2e/test_Cli.cpp) and from Windows
// (tests/windows/run-cli.sh).
TEST(CliOptions, CommandsAndTheirTexts)
{
    for (const CaseRow& row : ReadCaseTable("one-shots.txt")) {
        // The last cell of a row is the frame in hex, and the cells before it are the words of the
        // command line.
        const std::vector<std::string> args(row.begin(), row.end() - 1);
        const std::string frame = BytesOfHex(row.back());
        SCOPED_TRACE(row.back());
        // Guards the subtraction below: the sizes are unsigned, so a frame shorter than four bytes
        // would wrap round to a huge length.
        ASSERT_GE(frame.size(), 4u);
        // Cuts two bytes off each end of the frame: one of 7 bytes leaves a text of 3.
        const std::string text = frame.substr(2, frame.size() - 4);
        // Holds pointers into the strings of args, so args must stay alive and unchanged until the
        // words are parsed.
        std::vector<const char*> words;
        for (const std::string& a : args)
            words.push_back(a.c_str());
        const auto o = ParseCliWords(words);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.action, Action::Command);
        EXPECT_EQ(o.commandText, text);
    }
    EXPECT_EQ(ParseCliWords({"lap", "1", "2"}).commandName, "lap 1 2");
    // A text that begins like an option comes after "--".
    EXPECT_EQ(ParseCliWords({"text", "--", "--x--"}).commandText, "0--x--");
}

TEST(CliOptions, SetClockNowOrAtAGivenTime)
{
    // Without --at the time is left empty instead of being filled in while the line is parsed.
    auto o = ParseCliWords({"set-clock"});
    EXPECT_EQ(o.action, Action::SetClock);
    EXPECT_FALSE(o.at.has_value());

    o = ParseCliWords({"set-clock", "--at", "2007-11-23 14:05:09"});
    ASSERT_EQ(o.error, "");
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(o.at.has_value());
    // The fields follow std::tm: years count from 1900, so 2007 is 107, and months from 0, so
    // November is 10.
    EXPECT_EQ(o.at->tm_year, 107);
    EXPECT_EQ(o.at->tm_mon, 10);
    EXPECT_EQ(o.at->tm_mday, 23);
    EXPECT_EQ(o.at->tm_hour, 14);
    EXPECT_EQ(o.at->tm_min, 5);
    EXPECT_EQ(o.at->tm_sec, 9);
}

TEST(CliOptions, TimesThatAreNoMoment)
{
    // Both leap rules that allow 29 February: 2024 divides by 4 and not by 100, and 2000 divides
    // by 400.
    for (const char* text : {"2024-02-29 23:59:59", "2000-02-29 00:00:00", "2026-12-31 00:00:00"})
        EXPECT_TRUE(words::ParseLocalTime(text).has_value()) << text;
    // 1900 divides by 100 but not by 400, so it has no 29 February. The last two texts are 19
    // characters long and get past sscanf, which takes a sign and skips spaces; only the check of
    // each digit's place refuses them.
    for (const char* text : {"2023-02-29 12:00:00", "1900-02-29 12:00:00", "2026-13-01 00:00:00", "2026-04-31 00:00:00",
             "2026-01-01 24:00:00", "2026-01-01 00:60:00", "2026-01-01 00:00:60", "2026-1-01 00:00:00",
             "2026-01-01T00:00:00", "2026-01-01 00:00:00x", "2026-01-01 00:00", "", "+026-01-01 00:00:00",
             "2026-01-01  0:00:00"})
        EXPECT_FALSE(words::ParseLocalTime(text).has_value()) << text;
}

// The numeric rows sit mostly just outside a limit, so a limit moved by one shows up: --com 0 and
// 9, --address 8, --retries 101, --every 86401. Others give an option to a command that does not
// take it, such as --at with read or --count without watch, or join options that exclude each
// other, such as --port with --com.
TEST(CliOptions, UsageErrors)
{
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--json"},
        {"frobnicate"},
        {"read"},
        {"read", "pressure"},
        {"read", "temp", "clock"},
        {"set-clock", "now"},
        {"set-clock", "--at", "23.11.2007 14:05:09"},
        {"read", "clock", "--at", "2007-11-23 14:05:09"},
        {"text"},
        {"mode", "P"},
        {"mode", "AB"},
        {"mask", "F"},
        {"mask", "F-"},
        {"out0", "65536"},
        {"out0", "-1"},
        {"out0", "0x10"},
        {"start", "2"},
        {"lap", "0"},
        {"lap", "2", "0"},
        {"lap", "0", "4"},
        {"reset"},
        {"scan", "3"},
        {"--port", "/dev/x", "--com", "1", "scan"},
        {"--com", "0", "scan"},
        {"--com", "9", "scan"},
        {"--address", "8", "scan"},
        {"--address", "", "scan"},
        {"--retries", "-1", "scan"},
        {"--retries", "101", "scan"},
        {"--port"},
        {"--speed", "9600", "scan"},
        {"watch"},
        {"watch", "temp", "pressure"},
        {"watch", "--every", "0.05", "temp"},
        {"watch", "--every", "0.1234", "temp"},
        {"watch", "--every", "1.", "temp"},
        {"watch", "--every", "-1", "temp"},
        {"watch", "--every", "86401", "temp"},
        {"watch", "--count", "0", "temp"},
        {"watch", "--csv", "--json", "temp"},
        {"watch", "--metrics", "", "temp"},
        {"read", "temp", "--every", "2"},
        {"read", "temp", "--count", "2"},
        {"read", "temp", "--csv"},
        {"read", "temp", "--metrics", "/tmp/m.prom"},
    };
    // Only the presence of an error is checked, not its wording. The words are joined for the
    // message so that a failing row can be found; the first row, with no words, shows as nothing.
    for (const auto& args : cases) {
        std::string shown;
        for (const char* a : args)
            shown += std::string(a) + " ";
        EXPECT_NE(ParseCliWords(args).error, "") << shown;
    }
    // The two sides of the limit: 123 characters and the command's own make 124 bytes, and one
    // more is refused.
    const std::string longest(123, 'x');
    EXPECT_EQ(ParseCliWords({"text", longest.c_str()}).error, "") << "123 characters fit a frame";
    const std::string tooLong(124, 'x');
    EXPECT_NE(ParseCliWords({"text", tooLong.c_str()}).error, "");
}

// What the board cannot show is refused, named with its place, never
// replaced; the limit counts the bytes on the line.
TEST(CliOptions, TextsTheBoardCannotShowAreRefused)
{
    // Places count characters from 1, not bytes: the sign after "ok " is character 4. In the third
    // row 0xE8 opens a longer sequence that 0xE1 cannot continue, so the byte itself is named.
    // U+0081 is given by its code alone, without a quoted character.
    const std::pair<std::string, std::string> cases[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC",
            "text: character 1, \"\xE6\x97\xA5\" (U+65E5), is not in the board's character set"},
        {"ok \xF0\x9F\x99\x82", "text: character 4, \"\xF0\x9F\x99\x82\" (U+1F642), is not"},
        {"Za\xE8\xE1tek", "text: character 3 is not UTF-8 (the byte 0xE8)"},
        {"\xC2\x81", "text: character 1, U+0081, is not"},
        {"a\x01", "text: character 2 is a control character (U+0001)"},
    };
    for (const auto& [text, error] : cases) {
        const auto o = ParseCliWords({"text", text.c_str()});
        // Finding the text at position 0 means that the error begins with it, so a row may leave
        // out the end of the message.
        EXPECT_EQ(o.error.rfind(error, 0), 0u) << o.error;
        EXPECT_EQ(o.commandText, "");
    }
    // These are 246 bytes as typed but 123 on the line, so a limit applied to the UTF-8 text would
    // wrongly refuse them. Adding one plain "x" makes 124 and goes over.
    std::string czech;
    for (int i = 0; i < 123; ++i)
        czech += "\xC5\xA1";  // š, two bytes in UTF-8, one on the line
    EXPECT_EQ(ParseCliWords({"text", czech.c_str()}).commandText, "0" + std::string(123, '\x9A'));
    EXPECT_NE(ParseCliWords({"text", (czech + "x").c_str()}).error, "");
}

}  // namespace
