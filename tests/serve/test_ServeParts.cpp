// serve's parts that need no broker: its command line, the commands a broker
// hands on, and each board's availability and state.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "serve/ServeBoards.h"
#include "serve/ServeOptions.h"
#include "serve/ServeDiscovery.h"
#include "serve/ServeRequests.h"

namespace {

using words::Query;

// The browser console stays on this machine unless an address says otherwise.
TEST(ServeOptions, WhereTheBrowserConsoleListens)
{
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
        const auto at = serve::ParseListenAddress(c.text);
        ASSERT_TRUE(at) << c.text;
        EXPECT_EQ(at->first, c.host) << c.text;
        EXPECT_EQ(at->second, c.port) << c.text;
        EXPECT_EQ(serve::LoopbackAddress(at->first), c.loopback) << c.text;
    }
    // Refused are ports outside 0 to 65535, a host without a port, a port without a host, and a
    // space in the host.
    for (const char* bad : {"", "-1", "65536", "host", ":8080", "1.2.3.4:", "a b:80"})
        EXPECT_FALSE(serve::ParseListenAddress(bad)) << bad;
}

// A device or socket path gives its last component, a network address gives host_port. "#" and "+"
// are MQTT wildcards, which a topic name may not hold, so they become "_"; the colons inside an
// IPv6 host stay.
TEST(ServeOptions, TheLinesTopicLevel)
{
    EXPECT_EQ(serve::LineTopicName("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(serve::LineTopicName("/dev/serial/by-id/usb-FTDI#1+x"), "usb-FTDI_1_x");
    EXPECT_EQ(serve::LineTopicName("tcp://hall-server:4001"), "hall-server_4001");
    EXPECT_EQ(serve::LineTopicName("rfc2217://[fe80::1]:2217"), "fe80::1_2217");
    EXPECT_EQ(serve::LineTopicName("unix:/run/merovin/ttyUSB0.sock"), "ttyUSB0.sock");
}

// A command from the broker is checked as the command line checks it;
// whatever is malformed, out of range or holds a control character sends
// nothing and says why.
TEST(ServeRequests, CommandsAreCheckedAsOnTheCommandLine)
{
    // Stopwatch 0 has its laps at 6 to 9, so "0 2" gives 8; stopwatch 1 has them at B to E, so "1
    // 3" gives E. 300 is 012C in hex. The clock goes out seconds first, each pair of digits turned
    // round: 05, 04, 03, 02, 01, 26 become 50 40 30 20 10 62 after the command character 2.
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
        const serve::OneShot shot = serve::ReadOneShot(c.command, c.payload);
        // An accepted command has at least its letter, so an empty text can stand for a refusal:
        // "text" with no payload still gives "0".
        const std::string text = shot.command ? shot.command->letter + shot.payload : "";
        EXPECT_EQ(text, c.text) << c.command << " \"" << c.payload << "\"";
        // Exactly one of the two is set: a command, or the reason for refusing it.
        EXPECT_EQ(shot.refusal.empty(), shot.command != nullptr) << c.command << " \"" << c.payload << "\"";
    }
    const serve::OneShot now = serve::ReadOneShot("set-clock", "");
    ASSERT_NE(now.command, nullptr);
    EXPECT_EQ(now.payload, "") << "the PC's time, taken as it goes out";
}

// An exchange that got an answer, with the readings decoded from it. T4C90 has its digits lowest
// first, so it is 0x09C4 = 2500, which the state shows as 25.00.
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

// An exchange that took place but brought nothing usable: answer and readings keep their defaults.
Board::Exchange Failed(Outcome outcome)
{
    Board::Exchange x;
    x.attempt = Board::Attempt::Exchanged;
    x.result = {outcome, 0};
    return x;
}

TEST(ServedBoard, OfflineAfterRoundsWithoutAnAnswerAndWhileTheDeviceIsAway)
{
    serve::ServedBoard board(3, 3, 1'000'000);
    uint64_t now = 1'000'000;
    // One round with a single query. Take's argument moves the clock on first, so EndRound closes
    // the round at the same moment the exchange was taken.
    auto round = [&](const Board::Exchange& x, bool up = true) {
        board.Take(Query::Temperature, x, now += 100'000);
        board.EndRound(up, now);
    };
    round(Answered("T4C90"));
    EXPECT_TRUE(board.Available());
    round(Failed(Outcome::NoAnswer));
    // A damaged answer counts towards the three rounds just as silence does.
    round(Failed(Outcome::BadCRC));
    EXPECT_TRUE(board.Available()) << "two rounds without an answer";
    round(Failed(Outcome::NoAnswer));
    EXPECT_FALSE(board.Available()) << "the third";
    round(Answered("T4C90"));
    EXPECT_TRUE(board.Available()) << "one answer brings it back";
    round(Board::Exchange{}, false);  // skipped: the device is away
    // One round with the device away is enough; the count of three applies while the device is
    // there.
    EXPECT_FALSE(board.Available());
    round(Answered("T4C90"));
    EXPECT_TRUE(board.Available());

    // The seven rounds hold three answers, two silences and one bad checksum; the skipped round
    // shows up in none of the counts checked here.
    const std::string state = board.StateJson(now);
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
    const serve::DiscoveryNames names{"homeassistant", "merovin/bench/ttyUSB0", "ttyUSB0", "bench"};
    const auto messages = serve::DiscoveryMessages(names, 3);
    const std::map<std::string, std::vector<std::string>> required = {
        {"sensor", {"state_topic"}},
        {"binary_sensor", {"state_topic"}},
        {"button", {"command_topic"}},
        {"select", {"command_topic", "options"}},
        {"text", {"command_topic"}},
        {"number", {"command_topic"}},
    };
    std::map<std::string, int> perType;
    std::set<std::string> ids;
    for (const auto& [topic, payload] : messages) {
        SCOPED_TRACE(topic);
        const nlohmann::json j = nlohmann::json::parse(payload);
        // 14 is the length of "homeassistant/", so this cuts out the level after it, such as
        // "sensor" from "homeassistant/sensor/...".
        const std::string type = topic.substr(14, topic.find('/', 14) - 14);
        // rfind at position 0 tests for a prefix. The level after the type is the base topic with
        // "/" turned into "_", then the 3 passed above.
        ASSERT_EQ(topic.rfind("homeassistant/" + type + "/merovin_bench_ttyUSB0_3/", 0), 0u);
        ASSERT_EQ(topic.substr(topic.size() - 7), "/config");
        // Must hold before required.at below, which throws for a type it does not know.
        ASSERT_TRUE(required.count(type)) << type;
        ++perType[type];
        for (const std::string& field : required.at(type))
            EXPECT_TRUE(j.contains(field)) << field;
        EXPECT_TRUE(ids.insert(j.at("unique_id").get<std::string>()).second) << "unique ids";
        EXPECT_EQ(j.at("device").at("identifiers").at(0), "merovin_bench_ttyUSB0_3");
        // Two topics in a fixed order: the whole service's status first, then this board's own
        // availability.
        EXPECT_EQ(j.at("availability").at(0).at("topic"), "merovin/bench/ttyUSB0/status");
        EXPECT_EQ(j.at("availability").at(1).at("topic"), "merovin/bench/ttyUSB0/3/availability");
        if (j.contains("state_topic")) {
            EXPECT_EQ(j.at("state_topic"), "merovin/bench/ttyUSB0/3/state");
        }
        if (type == "button") {
            const std::string topic = j.at("command_topic");
            EXPECT_EQ(topic.rfind("merovin/bench/ttyUSB0/3/set/", 0), 0u);
            const std::string command = topic.substr(topic.rfind('/') + 1);
            // The last topic level is the command's name and payload_press its argument, so the
            // pair is checked as a message from a broker would be.
            EXPECT_NE(serve::ReadOneShot(command, j.at("payload_press")).command, nullptr) << command;
        }
        if (type == "select") {
            EXPECT_EQ(j.at("options").size(), 15u);
            // The first character of an option is the mode; the rest is left out, as "mode" takes
            // a single letter such as "c".
            for (const auto& option : j.at("options"))
                EXPECT_NE(serve::ReadOneShot("mode", option.get<std::string>().substr(0, 1)).command, nullptr);
        }
    }
    // temperature, clock, 2 stopwatches, 8 laps; 16 inputs, 2 states; start,
    // reset and 4 laps each, the set clock; the mode; text and mask; OUT0.
    EXPECT_EQ(perType,
        (std::map<std::string, int>{
            {"sensor", 12}, {"binary_sensor", 18}, {"button", 13}, {"select", 1}, {"text", 2}, {"number", 1}}));
    EXPECT_EQ(serve::DiscoveryMessages(names, 3), messages) << "the same ids at every start";
}

}  // namespace
