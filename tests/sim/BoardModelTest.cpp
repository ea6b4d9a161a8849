/*
 * Plays commands to a simulated board and checks its answers, the events it reports and the state
 * it keeps. Time moves when a test moves it: the model reads a clock function over a value the
 * test holds, so drifting readings and running stopwatches come out the same on each run. A
 * command goes through Handle, which gives an optional answer and a list of events; a refused one
 * has an event but no answer. The last tests build boards by address and compare them with the
 * expected centre or with a plain board.
 */
#include "BoardModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// A board on a hand-driven clock, its calendar starting at 14:05:09 on
// 23 November 2007.
class Board : public ::testing::Test {
protected:
    // Declared before board, whose initializer copies the pointer; members are initialized in the
    // order of declaration. The clock function holds that copy and reads the value afresh at each
    // call, so moving *now is enough for the model to see it.
    std::shared_ptr<sim::SteadyClock::time_point> now
        = std::make_shared<sim::SteadyClock::time_point>(sim::SteadyClock::time_point{} + 1000h);
    sim::BoardModel board{7, [n = now] { return *n; }, sim::DateTime{2007, 11, 23, 14, 5, 9}};

    void Advance(std::chrono::milliseconds d) { *now += d; }
    std::string Ask(const std::string& command)
    {
        auto r = board.Handle(command);
        return r.answer.value_or("<none>");
    }
    // Lap answer block of stopwatch w: state, mask, bits, four laps.
    std::string Block(int w) { return Ask("4").substr(1 + 31 * w, 31); }
};

TEST(TimeField, WritesLeastSignificantDigitFirst)
{
    // Milliseconds become two digits of minutes, two of seconds and three of thousandths, then the
    // whole is reversed: 83456 is 01:23.456, so 0123456 turns into 6543210.
    EXPECT_EQ(sim::TimeField(0), "0000000");
    EXPECT_EQ(sim::TimeField(83'456), "6543210");     // 01:23.456
    EXPECT_EQ(sim::TimeField(5'999'999), "9999599");  // 99:59.999
    EXPECT_EQ(sim::TimeField(6'000'000), "0000000");  // minutes wrap at 100
}

TEST_F(Board, ClockRunsOnFromItsStart)
{
    // After the C come second, minute, hour, day, month and year, each pair reversed: 09 05 14 23
    // 11 07 reads 90 50 41 32 11 70.
    EXPECT_EQ(Ask("1"), "C905041321170");
    // The odd half second checks that the answer drops the fraction instead of rounding it up to
    // 11.
    Advance(61'500ms);
    EXPECT_EQ(Ask("1"), "C016041321170");  // 14:06:10
}

TEST_F(Board, ClockCrossesDayMonthAndYear)
{
    // The literals join into one command: 2, then time, date and year. It must succeed, or the
    // rollover below would start from another time.
    ASSERT_EQ(Ask("2"
                  "959532"
                  "1321"
                  "70"),
        "C959532132170");  // 23:59:59 31.12.07
    Advance(1000ms);
    EXPECT_EQ(Ask("1"), "C000000101080");  // 00:00:00 01.01.08
}

TEST_F(Board, SetClockAnswersTheNewTimeAndReportsIt)
{
    auto r = board.Handle("2"
                          "000021"
                          "9220"
                          "80");  // 12:00:00 29.02.08, a leap day
    ASSERT_TRUE(r.answer);
    EXPECT_EQ(*r.answer, "C000021922080");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0], "clock set 29.02.08 12:00:00");
    // The clock runs on from the time just set, not from the one it started with.
    Advance(2'000ms);
    EXPECT_EQ(Ask("1"), "C200021922080");
}

TEST_F(Board, RefusesAClockItCannotShow)
{
    // The field cases each spoil part of a valid command with its pairs still reversed, so "06" is
    // 60 and "42" is 24. The last two are right digit by digit and fail on the length of the
    // month.
    const char* bad[] = {
        "2",            // no digits
        "29050413211",  // 11 digits
        "2905041321170"
        "0",              // 13 digits
        "290504132117x",  // not a digit
        "2065041321170",  // 60 seconds
        "2900641321170",  // 60 minutes
        "2905042321170",  // 24 hours
        "2905041001170",  // day 0
        "2905041231170",  // day 32
        "2905041320070",  // month 0
        "2905041323170",  // month 13
        "2905041032070",  // 30 February
        "2905041922070",  // 29 February 2007
    };
    for (const char* c : bad) {
        SCOPED_TRACE(c);
        auto r = board.Handle(c);
        // A refusal is silent on the line; it shows just as a "bad" event that repeats the
        // command.
        EXPECT_FALSE(r.answer);
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0], std::string("bad ") + c);
    }
    EXPECT_EQ(Ask("1"), "C905041321170");  // unchanged
}

TEST_F(Board, StopwatchStartLapsAndReset)
{
    // The block begins with state, mask and lap bits. The state is 0 when reset, 1 while running
    // with laps open and 2 once four laps are taken; the mask starts as F.
    EXPECT_EQ(Block(0), "0F0" + std::string(28, '0'));
    EXPECT_EQ(Ask("6"), "A");  // a lap before the start is ignored, still acknowledged
    EXPECT_EQ(Block(0).substr(0, 3), "0F0");

    EXPECT_EQ(Ask("5"), "A");
    Advance(1'234ms);
    // The answer holds both stopwatches, seven digits each: 1234 ms is 00:01.234, reversed
    // 4321000, and the other stands at zero.
    EXPECT_EQ(Ask("3"),
        "S4321000"
        "0000000");
    EXPECT_EQ(Ask("8"), "A");  // lap 2 first
    Advance(60'000ms);
    EXPECT_EQ(Ask("5"), "A");  // start while running changes nothing
    EXPECT_EQ(Ask("6"), "A");  // lap 0 at 01:01.234
    Advance(1ms);
    EXPECT_EQ(Ask("6"), "A");  // lap 0 again: the first capture stays
    std::string b = Block(0);
    // Laps 0 and 2 set bits 1 and 4, which makes 5.
    EXPECT_EQ(b.substr(0, 3), "1F5");
    // Lap n begins at 3 + 7n, so lap 0 is at 3, lap 1 at 10, lap 2 at 17 and lap 3 at 24. Lap 0
    // holds 01:01.234, not the 01:01.235 of the repeated command.
    EXPECT_EQ(b.substr(3, 7), "4321010");
    EXPECT_EQ(b.substr(17, 7), "4321000");
    EXPECT_EQ(b.substr(10, 7), "0000000");

    EXPECT_EQ(Ask("7"), "A");
    EXPECT_EQ(Ask("9"), "A");
    b = Block(0);
    EXPECT_EQ(b.substr(0, 3), "2FF");
    EXPECT_EQ(b.substr(10, 7), "5321010");
    EXPECT_EQ(b.substr(24, 7), "5321010");
    Advance(1'000ms);
    EXPECT_EQ(Ask("3").substr(1, 7), "5322010");  // runs on after the fourth lap

    EXPECT_EQ(Block(1), "0F0" + std::string(28, '0'));  // the other watch never moved

    EXPECT_EQ(Ask("F"), "A");
    EXPECT_EQ(Block(0), "0F0" + std::string(28, '0'));
    EXPECT_EQ(Ask("3"), "S" + std::string(14, '0'));
}

TEST_F(Board, SecondStopwatchHasItsOwnCommands)
{
    EXPECT_EQ(Ask("A"), "A");
    Advance(500ms);
    // B to E are the four laps, A the start and G the reset, as 6 to 9, 5 and F are for stopwatch
    // 0.
    for (const char* lap : {"B", "C", "D", "E"})
        EXPECT_EQ(Ask(lap), "A");
    EXPECT_EQ(Block(1).substr(0, 3), "2FF");
    EXPECT_EQ(Block(1).substr(3, 7), "0050000");
    EXPECT_EQ(Block(0).substr(0, 3), "0F0");
    EXPECT_EQ(Ask("G"), "A");
    EXPECT_EQ(Block(1).substr(0, 3), "0F0");
}

TEST_F(Board, LapAnswerCarriesTheMaskCharacters)
{
    auto r = board.Handle("K1e");
    EXPECT_EQ(r.answer.value_or(""), "A");
    EXPECT_EQ(r.events, std::vector<std::string>{"mask 1e"});
    const std::string m = Ask("4");
    // One letter and two blocks of 31 characters. The mask is the second character of a block, so
    // it stands at 2 and at 2 + 31 = 33.
    ASSERT_EQ(m.size(), 63u);
    EXPECT_EQ(m[0], 'M');
    EXPECT_EQ(m[2], '1');   // first mask character with stopwatch 0
    EXPECT_EQ(m[33], 'e');  // second with stopwatch 1
}

TEST_F(Board, PayloadCommandsStoreAndReport)
{
    struct Case {
        const char* command;
        const char* answer;  // nullptr: no answer
        const char* event;
    };
    // The cases run in order on one board. A known letter with a wrong payload gives "bad",
    // another letter gives "unknown". Text may be empty, while mode, mask and OUT0 take exactly 1,
    // 2 and 4 characters.
    const Case cases[] = {
        {"0  .  .  ", "O", "text   .  .  "},
        {"0", "O", "text "},
        // The display text is read in Windows-1250; its undefined bytes are written out.
        {"0\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl", "O", "text Žluťoučký kůň úpěl"},
        {"0\x81\x83\x88\x90\x98\x80", "O", "text \\x81\\x83\\x88\\x90\\x98€"},
        {"0a\tb", "O", "text a\\x09b"},
        {"JA", "A", "mode A"},
        {"JO", "A", "mode O"},
        {"JP", nullptr, "bad JP"},
        {"Ja", nullptr, "bad Ja"},
        {"J", nullptr, "bad J"},
        {"JAB", nullptr, "bad JAB"},
        {"KFF", "A", "mask FF"},
        {"K1", nullptr, "bad K1"},
        {"KFFF", nullptr, "bad KFFF"},
        {"L0032", "A", "out0 0032"},
        {"Lffff", "A", "out0 ffff"},
        {"L003", nullptr, "bad L003"},
        {"L00320", nullptr, "bad L00320"},
        {"L00G2", nullptr, "bad L00G2"},
        {"I1", nullptr, "bad I1"},
        {"44", nullptr, "bad 44"},
        {"Z", nullptr, "unknown Z"},
        {"a", nullptr, "unknown a"},
        {"M", nullptr, "unknown M"},
        {"", nullptr, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = board.Handle(c.command);
        if (c.answer) {
            ASSERT_TRUE(r.answer);
            EXPECT_EQ(*r.answer, c.answer);
        } else {
            EXPECT_FALSE(r.answer);
        }
        EXPECT_EQ(r.events, std::vector<std::string>{c.event});
    }
    // The refused commands came after accepted ones and changed nothing: these are the last
    // accepted values. The text keeps its raw tab; the escape \x09 appears just in the event.
    EXPECT_EQ(board.DisplayText(), "a\tb");
    EXPECT_EQ(board.DisplayMode(), 'O');
    EXPECT_EQ(board.Mask(), "FF");
    EXPECT_EQ(board.Out0(), "ffff");
}

// Takes 0 to 9 and capital A to F; a small 'a' would come out as 42, so the temperature test
// checks the case first.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

TEST_F(Board, TemperatureDriftsAroundTwentyThreeDegrees)
{
    int lowest = 1 << 20, highest = -1;
    for (int minute = 0; minute < 600; ++minute) {
        const std::string t = Ask("I");
        ASSERT_EQ(t.size(), 5u);
        ASSERT_EQ(t[0], 'T');
        int value = 0;
        // Reads from the last digit back to the first, since the first is the lowest: T4C90 would
        // give 0x09C4 = 2500.
        for (int i = 4; i >= 1; --i) {
            ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(t[i])) && !std::islower(t[i])) << t;
            value = value * 16 + HexValue(t[i]);
        }
        EXPECT_EQ(value, board.Temperature());  // least significant digit first
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        Advance(60s);
    }
    // Values are hundredths of a degree, so ten hours must stay within 20.00 to 26.00, and the
    // check after these asks that the reading moves at all.
    EXPECT_GE(lowest, 2000);
    EXPECT_LE(highest, 2600);
    EXPECT_LT(lowest, highest);
}

TEST_F(Board, InputPortsChangeSlowly)
{
    auto ports = [&] {
        const std::string v = Ask("H");
        EXPECT_EQ(v.size(), 5u);
        EXPECT_EQ(v[0], 'V');
        // Low nibble first for each port.
        return std::array<int, 2>{HexValue(v[1]) | HexValue(v[2]) << 4, HexValue(v[3]) | HexValue(v[4]) << 4};
    };
    auto before = ports();
    EXPECT_EQ(before[0], board.Inputs()[0]);
    EXPECT_EQ(before[1], board.Inputs()[1]);
    int changes = 0;
    for (int second = 0; second < 300; ++second) {
        Advance(1s);
        const auto after = ports();
        // XOR leaves the bits that differ between two readings; summed over both ports, at most
        // one of the 16 inputs may flip in a second.
        const int flipped = __builtin_popcount(static_cast<unsigned>(before[0] ^ after[0]))
            + __builtin_popcount(static_cast<unsigned>(before[1] ^ after[1]));
        EXPECT_LE(flipped, 1);
        changes += flipped;
        before = after;
    }
    // With at most one flip a second, fewer than 300 means that some seconds pass without a
    // change.
    EXPECT_GT(changes, 10);
    EXPECT_LT(changes, 300);
}

TEST_F(Board, HeldReadingsStayWhileTheClockRuns)
{
    board.HoldReadings();
    // Asked after the hold and before the clock moves, so these are the values that must stay.
    const std::string temperature = Ask("I"), inputs = Ask("H"), clock = Ask("1");
    Advance(3600s);
    EXPECT_EQ(Ask("I"), temperature);
    EXPECT_EQ(Ask("H"), inputs);
    EXPECT_NE(Ask("1"), clock);
}

// Boards sharing a line answer apart: each wanders around 23.00 degrees
// plus its address, and stays there exactly when held.
TEST(BoardAt, TemperatureIsCentredOnTwentyThreeDegreesPlusTheAddress)
{
    for (const int address : {0, 3, 7}) {
        SCOPED_TRACE(address);
        sim::SteadyClock::time_point now{};
        sim::BoardModel board = sim::BoardAt(address, 7, [&] { return now; });
        // Each address adds one degree in hundredths: address 3 gives 2600, address 7 gives 3000.
        const int centre = 2300 + 100 * address;
        // Before any time passes, a new board stands exactly at its centre.
        EXPECT_EQ(board.Temperature(), centre);
        int lowest = centre, highest = centre;
        for (int minute = 0; minute < 600; ++minute) {
            now += 60s;
            lowest = std::min<int>(lowest, board.Temperature());
            highest = std::max<int>(highest, board.Temperature());
        }
        EXPECT_GE(lowest, centre - 250);
        EXPECT_LE(highest, centre + 250);
        EXPECT_LT(lowest, highest);

        // Built after the ten hours above, this board still starts at its centre: the drift counts
        // from a board's own start. Held at once, it has not moved when the hour is over.
        sim::BoardModel held = sim::BoardAt(address, 7, [&] { return now; });
        held.HoldReadings();
        now += 3600s;
        EXPECT_EQ(held.Temperature(), centre);
    }
}

// The board at address 0 is the board the simulator always played, so a
// seed replays the runs made before there were several boards.
TEST(BoardAt, AddressZeroIsThePlainBoard)
{
    // Both boards read this one variable, so each comparison is made at the same instant. It is
    // declared first because the clock functions refer to it.
    sim::SteadyClock::time_point now{};
    sim::BoardModel plain(7, [&] { return now; });
    sim::BoardModel zero = sim::BoardAt(0, 7, [&] { return now; });
    for (int second = 0; second < 120; ++second) {
        now += 1s;
        ASSERT_EQ(zero.Temperature(), plain.Temperature()) << second;
        ASSERT_EQ(zero.Inputs(), plain.Inputs()) << second;
    }
}

}  // namespace
