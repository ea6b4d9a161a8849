/*
 * Checks, mostly with tables of cases, how a board's answers become readings and how values become
 * the digits of a command. An answer is a letter followed by fields at fixed positions, and its
 * numbers and times arrive with the least significant digit first. Decodable tests the letter and
 * the length, the field functions pick out single values and cope with short answers, and Decode
 * joins both into optional readings. In the other direction the clock's digits also go units
 * first, while OUT0 is written with its highest digit first.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "protocol/BoardCommands.h"

using namespace Board;

namespace {

// std::tm counts years from 1900 and months from 0, so the calendar values are shifted here and
// the tables can show ordinary dates. The weekday, the day of the year and the summer time flag
// stay 0.
std::tm MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Seven digit characters as the board sends them, least significant first,
// for a display text "mm:ss.mmm".
std::string FieldFor(const std::string& shown)
{
    // Indexes 2 and 5 are left out because they hold the colon and the point: "12:34.567" becomes
    // "7654321". The text must have its full nine characters.
    return {shown[8], shown[7], shown[6], shown[4], shown[3], shown[1], shown[0]};
}

// The length is a minimum that includes the letter: a lap answer needs 63 characters, longer ones
// are accepted and 62 are too few. The letter's case counts. An empty answer fails even when the
// length asked for is 0, since there is no letter to compare.
TEST(BoardCommands, DecodableNeedsTheLetterAndTheWholeLayout)
{
    const struct {
        std::string answer;
        char letter;
        size_t length;
        bool decodable;
    } cases[] = {
        {"C905041321170", ClockLetter, ClockLength, true},
        {"C90504132117", ClockLetter, ClockLength, false},
        {"C", ClockLetter, ClockLength, false},
        {"", ClockLetter, ClockLength, false},
        {"", TemperatureLetter, 0, false},
        {"T4C90", ClockLetter, ClockLength, false},
        {"T4C90", TemperatureLetter, TemperatureLength, true},
        {"t4C90", TemperatureLetter, TemperatureLength, false},
        {"V5A3", InputsLetter, InputsLength, false},
        {"S65432100000000", StopwatchLetter, StopwatchLength, true},
        {"M" + std::string(62, '0'), LapLetter, LapLength, true},
        {"M" + std::string(80, '0'), LapLetter, LapLength, true},
        {"M" + std::string(61, '0'), LapLetter, LapLength, false},
        {"O", LapLetter, LapLength, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decodable(c.answer, c.letter, c.length), c.decodable) << "\"" << c.answer << "\" as " << c.letter;
}

TEST(BoardCommands, ClockTextPutsTheDigitsIntoDisplayOrder)
{
    // The digits come in pairs, units first, from seconds to year: 90 50 41 32 11 70 reads as 09,
    // 05, 14, 23, 11 and 07.
    EXPECT_EQ(ClockText("C905041321170"), "23.11.07 14:05:09");
    // Distinct characters show where each one goes; they are copied unchecked.
    EXPECT_EQ(ClockText("CabcdefghijkL"), "hg.ji.Lk fe:dc:ba");
    EXPECT_EQ(ClockText("Cabcdefghijklmnop"), "hg.ji.lk fe:dc:ba");  // the rest is ignored
}

TEST(BoardCommands, TimeFieldTextReadsSevenDigitsFromItsPosition)
{
    // Positions count from 1 with the letter at 1, so the first stopwatch starts at 2 and the
    // second, seven digits later, at 9.
    const std::string s = "S65432100000000";
    EXPECT_EQ(TimeFieldText(s, 2), "01:23.456");
    EXPECT_EQ(TimeFieldText(s, 9), "00:00.000");
    EXPECT_EQ(TimeFieldText("Sabcdefg1234567", 2), "gf:ed.cba");
    // A field is reordered but not checked, so a garbled digit or a blank shows up in its place
    // instead of spoiling the whole time.
    EXPECT_EQ(TimeFieldText("Sabcdefg1 34x67", 9), "76:x4.3 1");
}

TEST(BoardCommands, LapAnswerFieldsSitAtTheirPositions)
{
    // Stopwatch 0 block: state 1, mask 'a', state bits '5', laps 00..03;
    // stopwatch 1 block: state 2, mask 'F', state bits 'z', laps 10..13.
    const char* shown0[] = {"00:00.001", "12:34.567", "98:76.543", "05:00.250"};
    const char* shown1[] = {"01:02.003", "40:50.607", "99:59.999", "00:10.000"};
    // After the letter, each stopwatch has a block of 3 + 4 * 7 = 31 characters, which makes 1 + 2
    // * 31 = 63.
    std::string m = "M1a5";
    for (const char* s : shown0)
        m += FieldFor(s);
    m += "2Fz";
    for (const char* s : shown1)
        m += FieldFor(s);
    ASSERT_EQ(m.size(), LapLength);

    // The second round adds extra characters at the end, which must not shift or change a field.
    for (const std::string& answer : {m, m + "9999999999"}) {
        ASSERT_TRUE(Decodable(answer, LapLetter, LapLength));
        const LapBlockTexts b0 = LapBlock(answer, 0);
        const LapBlockTexts b1 = LapBlock(answer, 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(b0.laps[i], shown0[i]) << "lap 0" << i;
            EXPECT_EQ(b1.laps[i], shown1[i]) << "lap 1" << i;
        }
        EXPECT_EQ(b0.stateIndex, 1);
        EXPECT_EQ(b0.mask, "1010");
        EXPECT_EQ(b0.stateBits, "0101");
        EXPECT_EQ(b1.stateIndex, 2);
        EXPECT_EQ(b1.mask, "1111");
        // The character z is no hexadecimal digit and shows as four zero bits.
        EXPECT_EQ(b1.stateBits, "0000");
    }
}

TEST(BoardCommands, FieldsOfAShortAnswerNeverReadPastItsEnd)
{
    // Positions the answer does not reach show as blanks.
    EXPECT_EQ(TimeFieldText("S123", 2), "  :  .321");
    EXPECT_EQ(TimeFieldText("S", 9), "  :  .   ");
    EXPECT_EQ(ClockText("C12"), "  .  .     :  :21");
    // A port needs both of its digits; with one missing the value is 0, not a part of it.
    EXPECT_EQ(InputPortValue("V5", 0), 0u);
    EXPECT_EQ(InputPortValue("V5A3", 1), 0u);
    // Three of the four digits would give a wrong temperature, so a short answer counts as 0.
    EXPECT_EQ(TemperatureHundredths("T4C9"), 0u);
    // Twenty digits fill laps 0 and 1 with 14 and leave six for lap 2. The missing seventh is the
    // tens of minutes, because the highest digit comes last.
    const LapBlockTexts cut = LapBlock("M1a5" + std::string(20, '0'), 0);
    EXPECT_EQ(cut.stateIndex, 1);
    EXPECT_EQ(cut.laps[1], "00:00.000");
    EXPECT_EQ(cut.laps[2], " 0:00.000") << "a lap time cut by the end of the answer";
    EXPECT_EQ(cut.laps[3], "  :  .   ");
    const LapBlockTexts none = LapBlock("M", 1);
    // With no state character there is no item to select, hence -1 rather than item 0.
    EXPECT_EQ(none.stateIndex, -1);
    EXPECT_EQ(none.mask, "0000");
    EXPECT_EQ(none.laps[0], "  :  .   ");
    EXPECT_EQ(TemperatureHundredths(""), 0u);
}

TEST(BoardCommands, HexValueReadsUntilTheFirstOtherCharacter)
{
    // These digits are read highest first, in either case: 1F is 31. A bad character ends the
    // reading and keeps what came before it, so "5x" is 5 but "x5" is 0.
    const struct {
        const char* digits;
        unsigned value;
    } cases[] = {{"", 0}, {"0", 0}, {"A", 10}, {"1F", 31}, {"5x", 5}, {"x5", 0}, {"3 ", 3}, {"g1", 0}, {"ffff", 65535},
        {"FfFf", 65535}, {"2500", 0x2500}, {"0C4x", 0xC4}, {"09AZ", 0x9A}};
    for (const auto& c : cases)
        EXPECT_EQ(HexValue(c.digits), c.value) << "\"" << c.digits << "\"";
}

TEST(BoardCommands, HexDigitBitsShowsTheDigitsFourBits)
{
    const struct {
        char c;
        const char* bits;
    } cases[] = {{'0', "0000"}, {'5', "0101"}, {'9', "1001"}, {'a', "1010"}, {'A', "1010"}, {'f', "1111"},
        {'F', "1111"}, {'g', "0000"}, {'G', "0000"}, {'z', "0000"}, {' ', "0000"}, {'\xFF', "0000"}};
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitBits(c.c), c.bits) << "'" << c.c << "'";
}

TEST(BoardCommands, InputPortValueReadsEachPortsTwoDigits)
{
    // The low digit comes first, so 5A for port 0 means 0xA5. The two are swapped before they are
    // read as hexadecimal, which is why a bad low digit leaves the high digit's value alone (x5
    // gives 5) and a bad high digit gives 0.
    const struct {
        const char* answer;
        int port;
        unsigned value;
    } cases[] = {
        {"V5A3C", 0, 0xA5},
        {"V5A3C", 1, 0xC3},
        {"Vx500", 0, 0x05},  // low digit invalid: the high digit alone is read
        {"V5x00", 0, 0x00},  // high digit invalid: nothing is read
        {"V00x3", 1, 0x03},
        {"V003x", 1, 0x00},
        {"Vff00", 0, 0xFF},
        {"V00fF", 1, 0xFF},
        {"V1000", 0, 0x01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputPortValue(c.answer, c.port), c.value) << c.answer << " port " << c.port;
}

TEST(BoardCommands, TemperatureTextIsHundredthsWithTwoDecimals)
{
    // The four digits are reversed and read as hexadecimal hundredths: 4C90 becomes 0x09C4 = 2500,
    // so 25.00. For 5x11 the reversed text is "11x5", and reading stops after 0x11 = 17.
    const struct {
        const char* answer;
        const char* dot;
        const char* comma;
    } cases[] = {
        {"T0000", "0.00", "0,00"},
        {"T1000", "0.01", "0,01"},
        {"T4C90", "25.00", "25,00"},
        {"TFFFF", "655.35", "655,35"},
        {"Tffff", "655.35", "655,35"},
        {"T8E30", "10.00", "10,00"},
        {"T0F27", "294.24", "294,24"},
        {"TA000", "0.10", "0,10"},
        {"T5x11", "0.17", "0,17"},  // reading stops at "x": 11 hexadecimal
        {"T000x", "0.00", "0,00"},
        {"T4C90junk", "25.00", "25,00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemperatureText(TemperatureHundredths(c.answer), '.'), c.dot) << c.answer;
        EXPECT_EQ(TemperatureText(TemperatureHundredths(c.answer), ','), c.comma) << c.answer;
    }
}

TEST(BoardCommands, StateItemIndexIsClampedToTheRadioItems)
{
    // The index is the distance from '0', with 2 as the highest and -1 for characters below '0'.
    // The bytes 0xC0 and 0xFF must be compared as unsigned; as negative chars they would land at
    // -1.
    const struct {
        char digit;
        int index;
    } cases[] = {{'0', 0}, {'1', 1}, {'2', 2}, {'3', 2}, {'7', 2}, {'z', 2}, {'/', -1}, {' ', -1}, {'\0', -1},
        {'\xC0', 2}, {'\xFF', 2}};
    for (const auto& c : cases)
        EXPECT_EQ(StateItemIndex(c.digit), c.index) << int(static_cast<unsigned char>(c.digit));
}

TEST(BoardCommands, SetClockDigitsAreUnitsFirstFromSecondsToYear)
{
    // Only the last two digits of the year are sent, so 2100 goes out as 00 and looks the same as
    // 2000.
    const struct {
        std::tm time;
        const char* digits;
        const char* pcText;
    } cases[] = {
        {MakeTime(2007, 11, 23, 14, 5, 9), "905041321170", "23.11.07 14:05:09"},
        {MakeTime(2000, 1, 1, 0, 0, 0), "000000101000", "01.01.00 00:00:00"},
        {MakeTime(2099, 12, 31, 23, 59, 58), "859532132199", "31.12.99 23:59:58"},
        {MakeTime(2100, 2, 3, 4, 6, 7), "706040302000", "03.02.00 04:06:07"},
    };
    for (const auto& c : cases) {
        // The digits are also read back as a clock answer, which ties the writing and the reading
        // order together: a change to one alone fails here.
        const std::string digits = SetClockDigits(c.time);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(PcTimeText(c.time, ':'), c.pcText);
        // The board answers a set-clock command with the same moment.
        EXPECT_EQ(ClockText("C" + digits), c.pcText);
    }
}

TEST(BoardCommands, PcTimeTextUsesTheGivenTimeSeparator)
{
    const std::tm t = MakeTime(2007, 11, 23, 14, 5, 9);
    EXPECT_EQ(PcTimeText(t, '.'), "23.11.07 14.05.09");
    EXPECT_EQ(PcTimeText(t, '-'), "23.11.07 14-05-09");
}

TEST(BoardCommands, Out0DigitsRoundsHalfToEvenAndWritesFourHexDigits)
{
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 65534.5 gives 65534. Values
    // outside 0 to 65535 end at the nearer limit, infinity included, and a value that is no number
    // gives 0.
    const struct {
        double value;
        const char* digits;
    } cases[] = {
        {0, "0000"},
        {50, "0032"},
        {255, "00FF"},
        {65535, "FFFF"},
        {43981, "ABCD"},
        {4096, "1000"},
        {2.5, "0002"},
        {3.5, "0004"},
        {0.5, "0000"},
        {1.5, "0002"},
        {49.6, "0032"},
        {50.4, "0032"},
        {65534.5, "FFFE"},
        {-3, "0000"},
        {-0.4, "0000"},
        {70000, "FFFF"},
        {65535.5, "FFFF"},
        {std::numeric_limits<double>::quiet_NaN(), "0000"},
        {std::numeric_limits<double>::infinity(), "FFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Out0Digits(c.value), c.digits) << c.value;
}

TEST(BoardCommands, Out0DigitsIgnoreTheFloatingPointRoundingMode)
{
    // The rounding mode belongs to the whole thread, so it is saved here and put back after the
    // loop; otherwise later tests would calculate with it.
    const int saved = std::fegetround();
    // These modes would show a conversion that relies on the current one: rounding upward turns
    // 2.5 into 3, and rounding toward zero turns 49.6 into 49, which is 0031.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(Out0Digits(2.5), "0002") << mode;
        EXPECT_EQ(Out0Digits(3.5), "0004") << mode;
        EXPECT_EQ(Out0Digits(49.6), "0032") << mode;
    }
    std::fesetround(saved);
}

TEST(BoardCommands, ModeLetterIsTheItemsLetter)
{
    // Items count from 0, so 14 is the last of the fifteen letters, O.
    const struct {
        int item;
        const char* letter;
    } cases[] = {{0, "A"}, {1, "B"}, {7, "H"}, {14, "O"}};
    for (const auto& c : cases)
        EXPECT_EQ(ModeLetter(c.item), c.letter) << c.item;
}

// Each layout is decoded from a whole answer of its letter only; the others
// stay empty, so no view shows a reading the answer did not carry.
TEST(BoardCommands, DecodeReadsOnlyTheWholeLayoutOfTheAnswersLetter)
{
    // The two blocks differ in every part, so a reading taken from the wrong block can't pass by
    // chance.
    const std::string lap = "M1a5" + std::string(28, '0') + "2Fz" + std::string(28, '9');
    const struct {
        std::string answer;
        const char* layout;  // the one reading expected, or "" for none
    } cases[] = {
        {lap, "laps"},
        {lap.substr(0, LapLength - 1), ""},
        {"C" + std::string(12, '1'), "clock"},
        {"S" + std::string(14, '2'), "stopwatches"},
        {"V5A3C", "inputs"},
        {"V5A3", ""},
        {"T4C90", "temp"},
        {"A", ""},
        {"", ""},
        {"X4C90", ""},
    };
    for (const auto& c : cases) {
        // All five readings are checked for every answer, so one filled in by mistake fails as
        // well as one that is missing.
        const Readings r = Decode(c.answer);
        const std::string layout = c.layout;
        EXPECT_EQ(r.laps.has_value(), layout == "laps") << c.answer;
        EXPECT_EQ(r.clock.has_value(), layout == "clock") << c.answer;
        EXPECT_EQ(r.stopwatches.has_value(), layout == "stopwatches") << c.answer;
        EXPECT_EQ(r.inputs.has_value(), layout == "inputs") << c.answer;
        EXPECT_EQ(r.temperatureHundredths.has_value(), layout == "temp") << c.answer;
    }
    const Readings lapReadings = Decode(lap);
    EXPECT_EQ((*lapReadings.laps)[1].stateIndex, 2);
    // Nines in every place give 99:99.999: the digits aren't checked against what a clock could
    // show.
    EXPECT_EQ((*lapReadings.laps)[1].laps[0], "99:99.999");
    // The two times differ, so swapped stopwatches would be noticed.
    const Readings times = Decode("S" + FieldFor("12:34.567") + FieldFor("98:76.543"));
    EXPECT_EQ((*times.stopwatches)[0], "12:34.567");
    EXPECT_EQ((*times.stopwatches)[1], "98:76.543");
    EXPECT_EQ(*Decode("V5A3C").inputs, (std::array<unsigned, 2>{0xA5, 0xC3}));
    EXPECT_EQ(*Decode("T4C90").temperatureHundredths, 2500u);
}

}  // namespace
