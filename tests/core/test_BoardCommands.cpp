#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "protocol/BoardCommands.h"

using namespace Board;

namespace {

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
    return {shown[8], shown[7], shown[6], shown[4], shown[3], shown[1], shown[0]};
}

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
    EXPECT_EQ(ClockText("C905041321170"), "23.11.07 14:05:09");
    // Distinct characters show where each one goes; they are copied unchecked.
    EXPECT_EQ(ClockText("CabcdefghijkL"), "hg.ji.Lk fe:dc:ba");
    EXPECT_EQ(ClockText("Cabcdefghijklmnop"), "hg.ji.lk fe:dc:ba");  // the rest is ignored
}

TEST(BoardCommands, TimeFieldTextReadsSevenDigitsFromItsPosition)
{
    const std::string s = "S65432100000000";
    EXPECT_EQ(TimeFieldText(s, 2), "01:23.456");
    EXPECT_EQ(TimeFieldText(s, 9), "00:00.000");
    EXPECT_EQ(TimeFieldText("Sabcdefg1234567", 2), "gf:ed.cba");
    EXPECT_EQ(TimeFieldText("Sabcdefg1 34x67", 9), "76:x4.3 1");
}

TEST(BoardCommands, LapAnswerFieldsSitAtTheirPositions)
{
    // Stopwatch 0 block: state 1, mask 'a', state bits '5', laps 00..03;
    // stopwatch 1 block: state 2, mask 'F', state bits 'z', laps 10..13.
    const char* shown0[] = {"00:00.001", "12:34.567", "98:76.543", "05:00.250"};
    const char* shown1[] = {"01:02.003", "40:50.607", "99:59.999", "00:10.000"};
    std::string m = "M1a5";
    for (const char* s : shown0)
        m += FieldFor(s);
    m += "2Fz";
    for (const char* s : shown1)
        m += FieldFor(s);
    ASSERT_EQ(m.size(), LapLength);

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
        EXPECT_EQ(b1.stateBits, "0000");
    }
}

TEST(BoardCommands, FieldsOfAShortAnswerNeverReadPastItsEnd)
{
    // Positions the answer does not reach show as blanks.
    EXPECT_EQ(TimeFieldText("S123", 2), "  :  .321");
    EXPECT_EQ(TimeFieldText("S", 9), "  :  .   ");
    EXPECT_EQ(ClockText("C12"), "  .  .     :  :21");
    EXPECT_EQ(InputPortText("V5", 0), "0000 0000");
    EXPECT_EQ(InputPortText("V5A3", 1), "0000 0000");
    EXPECT_EQ(TemperatureText("T4C9", '.'), "0.00");
    const LapBlockTexts cut = LapBlock("M1a5" + std::string(20, '0'), 0);
    EXPECT_EQ(cut.stateIndex, 1);
    EXPECT_EQ(cut.laps[1], "00:00.000");
    EXPECT_EQ(cut.laps[2], " 0:00.000") << "a lap time cut by the end of the answer";
    EXPECT_EQ(cut.laps[3], "  :  .   ");
    const LapBlockTexts none = LapBlock("M", 1);
    EXPECT_EQ(none.stateIndex, -1);
    EXPECT_EQ(none.mask, "0000");
    EXPECT_EQ(none.laps[0], "  :  .   ");
    EXPECT_EQ(TemperatureText("", '.'), "0.00");
}

TEST(BoardCommands, HexValueReadsUntilTheFirstOtherCharacter)
{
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

TEST(BoardCommands, InputPortTextShowsEachPortAsABytePattern)
{
    const struct {
        const char* answer;
        int port;
        const char* bits;
    } cases[] = {
        {"V5A3C", 0, "1010 0101"},
        {"V5A3C", 1, "1100 0011"},
        {"Vx500", 0, "0000 0101"},  // low digit invalid: the high digit alone is read
        {"V5x00", 0, "0000 0000"},  // high digit invalid: nothing is read
        {"V00x3", 1, "0000 0011"},
        {"V003x", 1, "0000 0000"},
        {"Vff00", 0, "1111 1111"},
        {"V00fF", 1, "1111 1111"},
        {"V1000", 0, "0000 0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputPortText(c.answer, c.port), c.bits) << c.answer << " port " << c.port;
}

TEST(BoardCommands, TemperatureTextIsHundredthsWithTwoDecimals)
{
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
        EXPECT_EQ(TemperatureText(c.answer, '.'), c.dot) << c.answer;
        EXPECT_EQ(TemperatureText(c.answer, ','), c.comma) << c.answer;
    }
}

TEST(BoardCommands, StateItemIndexIsClampedToTheRadioItems)
{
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

TEST(BoardCommands, Out0CommandRoundsHalfToEvenAndWritesFourHexDigits)
{
    const struct {
        double value;
        const char* command;
    } cases[] = {
        {0, "L0000"},
        {50, "L0032"},
        {255, "L00FF"},
        {65535, "LFFFF"},
        {43981, "LABCD"},
        {4096, "L1000"},
        {2.5, "L0002"},
        {3.5, "L0004"},
        {0.5, "L0000"},
        {1.5, "L0002"},
        {49.6, "L0032"},
        {50.4, "L0032"},
        {65534.5, "LFFFE"},
        {-3, "L0000"},
        {-0.4, "L0000"},
        {70000, "LFFFF"},
        {65535.5, "LFFFF"},
        {std::numeric_limits<double>::quiet_NaN(), "L0000"},
        {std::numeric_limits<double>::infinity(), "LFFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Out0Command(c.value), c.command) << c.value;
}

TEST(BoardCommands, Out0CommandIgnoresTheFloatingPointRoundingMode)
{
    const int saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(Out0Command(2.5), "L0002") << mode;
        EXPECT_EQ(Out0Command(3.5), "L0004") << mode;
        EXPECT_EQ(Out0Command(49.6), "L0032") << mode;
    }
    std::fesetround(saved);
}

TEST(BoardCommands, TextCommandsCarryTheirPayloadUnchanged)
{
    EXPECT_EQ(MaskCommand("FF"), "KFF");
    EXPECT_EQ(MaskCommand("a1"), "Ka1");
    EXPECT_EQ(DisplayTextCommand("  .  .  "), "0  .  .  ");
    EXPECT_EQ(DisplayTextCommand(""), "0");
    const std::string longText(200, 'x');  // cutting to the frame is not done here
    EXPECT_EQ(DisplayTextCommand(longText), "0" + longText);
}

TEST(BoardCommands, DisplayModeCommandIsJAndTheItemLetter)
{
    const struct {
        int item;
        const char* command;
    } cases[] = {{0, "JA"}, {1, "JB"}, {7, "JH"}, {14, "JO"}};
    for (const auto& c : cases)
        EXPECT_EQ(DisplayModeCommand(c.item), c.command) << c.item;
}

}  // namespace
