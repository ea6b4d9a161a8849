// serve's parts that need no broker: its command line, the commands a broker
// hands on, and each board's availability and state.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "CliWords.h"
#include "cli/CliOptions.h"
#include "cli/ServeBoards.h"
#include "cli/ServeDiscovery.h"
#include "cli/ServeRequests.h"

namespace {

using cli::Query;

// The words go through the same parser as any command line, and both the accepted and the refused
// rows compare the error text. The refusals cover missing partners, values out of range,
// duplicates, and options given to another action.
TEST(ServeOptions, WhatItTakesAndWhatItRefuses)
{
    const struct {
        std::vector<const char*> args;
        const char* error;  // "" when taken
    } cases[] = {
        {{"--mqtt", "mqtt://broker", "serve"}, ""},
        {{"--mqtt", "mqtts://broker:8884", "--mqtt-ca", "/etc/ca.pem", "serve"}, ""},
        {{"--mqtt", "mqtt://[::1]:1884", "--addresses", "0,3,5", "--queries", "temp,inputs", "serve"}, ""},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "/p", "--topic", "site/hall", "serve"}, ""},
        {{"serve"}, "serve needs the broker (--mqtt mqtt://HOST[:PORT]), the browser console (--http PORT), or both"},
        {{"--http", "8080", "--http-tokens", "/t", "serve"}, ""},
        {{"--http", "0.0.0.0:8080", "--http-tokens", "/t", "--mqtt", "mqtt://b", "serve"}, ""},
        {{"--http", "[::1]:8080", "--http-tokens", "/t", "serve"}, ""},
        {{"--http", "8080", "serve"}, "--http and --http-tokens FILE go together"},
        {{"--http-tokens", "/t", "--mqtt", "mqtt://b", "serve"}, "--http and --http-tokens FILE go together"},
        {{"--http", "80800", "--http-tokens", "/t", "serve"},
            "--http needs [ADDR:]PORT, e.g. 8080 or 0.0.0.0:8080, not \"80800\""},
        {{"--http", "host:", "--http-tokens", "/t", "serve"},
            "--http needs [ADDR:]PORT, e.g. 8080 or 0.0.0.0:8080, not \"host:\""},
        {{"--http", "8080", "--http-tokens", "/t", "--mqtt-user", "u", "--mqtt-password-file", "/p", "serve"},
            "serve needs the broker (--mqtt mqtt://HOST[:PORT]), the browser console (--http PORT), or both"},
        {{"--mqtt", "http://broker", "serve"},
            "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"http://broker\""},
        {{"--mqtt", "mqtt://broker:70000", "serve"},
            "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"mqtt://broker:70000\""},
        {{"--mqtt", "mqtts://broker", "serve"},
            "an mqtts:// broker needs the CA that signed its certificate: --mqtt-ca FILE"},
        {{"--mqtt", "mqtt://broker", "--mqtt-ca", "/ca", "serve"}, "--mqtt-ca belongs to an mqtts:// broker"},
        {{"--mqtt", "mqtt://broker", "--mqtt-user", "u", "serve"}, "--mqtt-user and --mqtt-password-file go together"},
        {{"--mqtt", "mqtt://b", "--addresses", "0,8", "serve"},
            "--addresses needs distinct addresses 0 to 7 separated by commas (e.g. 0,3,5), or all"},
        {{"--mqtt", "mqtt://b", "--addresses", "3,3", "serve"},
            "--addresses needs distinct addresses 0 to 7 separated by commas (e.g. 0,3,5), or all"},
        {{"--mqtt", "mqtt://b", "--address", "1", "--addresses", "all", "serve"},
            "--address and --addresses both name boards; give one of them"},
        {{"--mqtt", "mqtt://b", "--queries", "temp,temp", "serve"},
            "--queries needs distinct names of temp, clock, stopwatches, laps, inputs separated by commas, or all"},
        {{"--mqtt", "mqtt://b", "--topic", "site/#", "serve"},
            "--topic needs a topic prefix without +, #, control characters or a leading or trailing /"},
        {{"--mqtt", "mqtt://b", "--offline-after", "0", "serve"}, "--offline-after needs a whole number 1 to 1000"},
        {{"--mqtt", "mqtt://b", "read", "temp"},
            "--queries, --addresses, --mqtt, --http and the other options of serve belong to serve"},
        {{"--mqtt", "mqtt://b", "serve", "now"},
            "serve: takes no argument (its options come before it: --mqtt URL ...)"},
    };
    // A refused row ends with its message; only a row with an empty message goes on to the check
    // of the action.
    for (const auto& c : cases) {
        const cli::Options o = ParseCliWords(c.args);
        EXPECT_EQ(o.error, c.error) << c.args[1];
        if (std::string(c.error).empty()) {
            EXPECT_EQ(o.action, cli::Action::Serve);
        }
    }
    // The typed order is inputs, temp, laps, so the result below can only match if the parser
    // rearranges the list.
    const cli::Options o = ParseCliWords({"--mqtt", "mqtt://b", "--queries", "inputs,temp,laps", "serve"});
    EXPECT_EQ(o.queries, (std::vector<Query>{Query::Laps, Query::Inputs, Query::Temperature})) << "in a tick's order";
    // Leaving out --queries selects the five queries there are.
    EXPECT_EQ(ParseCliWords({"--mqtt", "mqtt://b", "serve"}).queries.size(), 5u);
}

// The browser console stays on this machine unless an address says otherwise.
TEST(ServeOptions, WhereTheBrowserConsoleListens)
{
    // A text with only a number is a port on 127.0.0.1. Otherwise the part before the last colon
    // is the host, and the brackets around an IPv6 address are taken off: [::1]:8080 gives ::1 and
    // 8080. Port 0 is accepted; with it the system picks a free port.
    const struct {
        const char* text;
        const char* host;
        int port;
        bool loopback;
    } cases[] = {
        {"8080", "127.0.0.1", 8080, true},
        {"0", "127.0.0.1", 0, true},
        {"0.0.0.0:8080", "0.0.0.0", 8080, false},
        {"192.168.1.20:80", "192.168.1.20", 80, false},
        {"[::1]:8080", "::1", 8080, true},
        {"[::]:8080", "::", 8080, false},
        {"localhost:8080", "localhost", 8080, true},
    };
    for (const auto& c : cases) {
        const auto at = cli::ParseListenAddress(c.text);
        // The result is empty for a bad text, so the test must stop here before it looks inside.
        ASSERT_TRUE(at) << c.text;
        EXPECT_EQ(at->first, c.host) << c.text;
        EXPECT_EQ(at->second, c.port) << c.text;
        EXPECT_EQ(cli::LoopbackAddress(at->first), c.loopback) << c.text;
    }
    // These are an empty text, ports outside 0 to 65535, a host without a port, a port without a
    // host, a colon with nothing after it, and a host with a space.
    for (const char* bad : {"", "-1", "65536", "host", ":8080", "1.2.3.4:", "a b:80"})
        EXPECT_FALSE(cli::ParseListenAddress(bad)) << bad;
}

TEST(ServeOptions, TheLinesTopicLevel)
{
    // For a device path only the last part is kept, because a slash would split the name into
    // several topic levels.
    EXPECT_EQ(cli::LineTopicName("/dev/ttyUSB0"), "ttyUSB0");
    // The characters # and + are wildcards in MQTT and can't stand in a topic that is published
    // to, so they become underscores.
    EXPECT_EQ(cli::LineTopicName("/dev/serial/by-id/usb-FTDI#1+x"), "usb-FTDI_1_x");
    // The scheme is dropped and the colon before the port becomes an underscore.
    EXPECT_EQ(cli::LineTopicName("tcp://hall-server:4001"), "hall-server_4001");
    // The brackets go, but the colons inside the IPv6 address stay; only the one before the port
    // is replaced.
    EXPECT_EQ(cli::LineTopicName("rfc2217://[fe80::1]:2217"), "fe80::1_2217");
}

// A command from the broker is checked as the command line checks it;
// whatever is malformed, out of range or holds a control character sends
// nothing and says why.
TEST(ServeRequests, CommandsAreCheckedAsOnTheCommandLine)
{
    // Some commands put their numbers into the command character and send no payload: "lap" with
    // "0 2" is just 8, and "lap" with "1 3" is E. Others add digits: 300 for out0 is 0x012C, so
    // L012C. The clock goes units first from seconds to year, so 03:04:05 starts with 50, 40, 30.
    const struct {
        const char* command;
        std::string payload;
        const char* text;  // command character and payload; "" when refused
    } cases[] = {
        {"start", "0", "5"},
        {"start", "1", "A"},
        {"lap", "0 2", "8"},
        {"lap", "1 3", "E"},
        {"reset", "1", "G"},
        {"mode", "c", "JC"},
        {"mask", "A1", "KA1"},
        {"out0", "300", "L012C"},
        {"text", "HALA 1", "0HALA 1"},
        {"text", "", "0"},
        {"set-clock", "2026-01-02 03:04:05", "2504030201062"},
        {"start", "2", ""},
        {"start", "", ""},
        {"start", "0\n", ""},
        {"lap", "0  2", ""},
        {"lap", "0", ""},
        {"mode", "P", ""},
        {"mask", "A", ""},
        {"out0", "65536", ""},
        {"out0", "-1", ""},
        {"text", "A\x01", ""},
        {"set-clock", "2026-02-30 00:00:00", ""},
        {"read", "temp", ""},
        {"scan", "", ""},
    };
    for (const auto& c : cases) {
        // Parsing is strict about spacing and line ends: "0  2" with two spaces and "0" with a
        // newline are refused, not trimmed.
        const cli::OneShot shot = cli::ReadOneShot(c.command, c.payload);
        // A refused request has no command to take the character from, so it is compared as an
        // empty text.
        const std::string text = shot.command ? shot.command->letter + shot.payload : "";
        EXPECT_EQ(text, c.text) << c.command << " \"" << c.payload << "\"";
        // Exactly one of the two is set: either a command or a reason for refusing it. An empty
        // text for "text" is still a command, the character 0 alone.
        EXPECT_EQ(shot.refusal.empty(), shot.command != nullptr) << c.command << " \"" << c.payload << "\"";
    }
    // An empty payload is valid for set-clock, though start refuses it. The payload stays empty so
    // that the time isn't fixed at parsing, when the command may still have to wait.
    const cli::OneShot now = cli::ReadOneShot("set-clock", "");
    ASSERT_NE(now.command, nullptr);
    EXPECT_EQ(now.payload, "") << "the PC's time, taken as it goes out";
}

// Builds what a completed query leaves behind. The readings are decoded from the same text, so
// T4C90 brings its 25.00 degrees along without a second value to keep in step.
Board::Exchange Answered(const std::string& answer)
{
    Board::Exchange x;
    x.attempt = Board::Attempt::Exchanged;
    x.result = {Outcome::Answered, 20'000};
    x.answer = answer;
    x.fits = true;
    x.readings = Board::Decode(answer);
    return x;
}

// The attempt is marked as made, which sets it apart from the default Exchange used below for a
// skipped query. Answer and readings stay at their defaults.
Board::Exchange Failed(Outcome outcome)
{
    Board::Exchange x;
    x.attempt = Board::Attempt::Exchanged;
    x.result = {outcome, 0};
    return x;
}

TEST(ServedBoard, OfflineAfterRoundsWithoutAnAnswerAndWhileTheDeviceIsAway)
{
    // The board goes offline after three rounds without an answer, and its clock starts at the
    // same value as the test's.
    cli::ServedBoard board(3, 3, 1'000'000);
    uint64_t now = 1'000'000;
    // One call is a whole round: the query's result is taken first, then the round is closed with
    // the same time. The clock moves on by 100'000 before Take, so no two rounds share a time.
    auto round = [&](const Board::Exchange& x, bool up = true) {
        board.Take(Query::Temperature, x, now += 100'000);
        board.EndRound(up, now);
    };
    round(Answered("T4C90"));
    EXPECT_TRUE(board.Available());
    round(Failed(Outcome::NoAnswer));
    // A damaged answer counts as a round without an answer, just like silence.
    round(Failed(Outcome::BadCRC));
    EXPECT_TRUE(board.Available()) << "two rounds without an answer";
    round(Failed(Outcome::NoAnswer));
    EXPECT_FALSE(board.Available()) << "the third";
    round(Answered("T4C90"));
    EXPECT_TRUE(board.Available()) << "one answer brings it back";
    // A missing device takes the board offline in this one round, without waiting for three.
    round(Board::Exchange{}, false);  // skipped: the device is away
    EXPECT_FALSE(board.Available());
    round(Answered("T4C90"));
    EXPECT_TRUE(board.Available());

    // Seven rounds have run by now: three answered, two silent, one with a bad checksum and one
    // skipped. The skipped one adds to none of the counts checked below.
    const std::string state = board.StateJson(now);
    // The checks look for pieces of the text, so other keys can join the state without breaking
    // them.
    EXPECT_NE(state.find("\"temp\": 25.00"), std::string::npos) << state;
    EXPECT_NE(state.find("\"link\": \"up\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"answers_last_minute\": 3"), std::string::npos) << state;
    EXPECT_NE(state.find("\"no_answer\": 2"), std::string::npos) << state;
    EXPECT_NE(state.find("\"bad_crc\": 1"), std::string::npos) << state;
}

}  // namespace

namespace {

// Every discovery message is what Home Assistant's MQTT integration needs of
// its entity type, under the service's availability, with an id of its own;
// and what a button or the select sends is a command the service takes.
TEST(ServeDiscovery, PayloadsCarryWhatEachEntityTypeRequires)
{
    // The prefix, the service's base topic, and two shorter names. The topics and ids expected
    // below are put together from these values and the board's address, 3.
    const cli::DiscoveryNames names{"homeassistant", "merovin/bench/ttyUSB0", "ttyUSB0", "bench"};
    const auto messages = cli::DiscoveryMessages(names, 3);
    const std::map<std::string, std::vector<std::string>> required = {
        {"sensor", {"state_topic"}},
        {"binary_sensor", {"state_topic"}},
        {"button", {"command_topic"}},
        {"select", {"command_topic", "options"}},
        {"text", {"command_topic"}},
        {"number", {"command_topic"}},
    };
    // Counting by type catches an entity that is missing or doubled; the loop alone only looks at
    // the messages that are there.
    std::map<std::string, int> perType;
    std::set<std::string> ids;
    for (const auto& [topic, payload] : messages) {
        SCOPED_TRACE(topic);
        const nlohmann::json j = nlohmann::json::parse(payload);
        // "homeassistant/" has 14 characters, so the type runs from there to the next slash.
        const std::string type = topic.substr(14, topic.find('/', 14) - 14);
        // Looking backwards from position 0 only finds a match at the very start. In the id the
        // slashes of the base topic become underscores and the address is added at the end.
        ASSERT_EQ(topic.rfind("homeassistant/" + type + "/merovin_bench_ttyUSB0_3/", 0), 0u);
        ASSERT_EQ(topic.substr(topic.size() - 7), "/config");
        // An unknown type has to stop the test here, as the lookup in the table below would throw.
        ASSERT_TRUE(required.count(type)) << type;
        ++perType[type];
        for (const std::string& field : required.at(type))
            EXPECT_TRUE(j.contains(field)) << field;
        // Inserting reports false for an id that is already in the set.
        EXPECT_TRUE(ids.insert(j.at("unique_id").get<std::string>()).second) << "unique ids";
        EXPECT_EQ(j.at("device").at("identifiers").at(0), "merovin_bench_ttyUSB0_3");
        // Two topics decide whether an entity is available: the first speaks for the whole
        // service, the second for this board.
        EXPECT_EQ(j.at("availability").at(0).at("topic"), "merovin/bench/ttyUSB0/status");
        EXPECT_EQ(j.at("availability").at(1).at("topic"), "merovin/bench/ttyUSB0/3/availability");
        // Entities with a state share the board's one state message instead of having a topic
        // each.
        if (j.contains("state_topic")) {
            EXPECT_EQ(j.at("state_topic"), "merovin/bench/ttyUSB0/3/state");
        }
        if (type == "button") {
            const std::string topic = j.at("command_topic");
            EXPECT_EQ(topic.rfind("merovin/bench/ttyUSB0/3/set/", 0), 0u);
            // The last level of the topic is the command and the button's payload is its argument,
            // so the pair goes through the same check as a real press.
            const std::string command = topic.substr(topic.rfind('/') + 1);
            EXPECT_NE(cli::ReadOneShot(command, j.at("payload_press")).command, nullptr) << command;
        }
        if (type == "select") {
            // The 15 options are the board's modes, with the letters A to O.
            EXPECT_EQ(j.at("options").size(), 15u);
            // Only the first character of an option is the mode's letter, and it alone is tried as
            // the payload.
            for (const auto& option : j.at("options"))
                EXPECT_NE(cli::ReadOneShot("mode", option.get<std::string>().substr(0, 1)).command, nullptr);
        }
    }
    // temperature, clock, 2 stopwatches, 8 laps; 16 inputs, 2 states; start,
    // reset and 4 laps each, the set clock; the mode; text and mask; OUT0.
    EXPECT_EQ(perType,
        (std::map<std::string, int>{
            {"sensor", 12}, {"binary_sensor", 18}, {"button", 13}, {"select", 1}, {"text", 2}, {"number", 1}}));
    // Home Assistant recognises an entity by its unique id, so an id that changed between starts
    // would leave duplicates behind.
    EXPECT_EQ(cli::DiscoveryMessages(names, 3), messages) << "the same ids at every start";
}

}  // namespace
