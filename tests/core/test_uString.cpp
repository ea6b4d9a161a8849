/*
 * Checks the reader that splits a command text into tokens, and the number, keyword and
 * letter-case helpers used on such tokens. A tCmd holds the reading: InitCmd sets it up, and
 * NextToken, NextTokenUpper and NextInteger each go on from where the previous call stopped. An
 * empty token means the text is used up, which is what ReadAll relies on to stop. KeywordIndex,
 * UpperText and IntToText work on plain values and need no tCmd.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "support/uString.h"

namespace {

// All tokens of a text, then a few more calls that must all give "".
std::vector<std::string> ReadAll(const std::string& text)
{
    tCmd cmd;
    InitCmd(cmd, text);
    std::vector<std::string> tokens;
    // The bound turns a reading that never ends into a failed comparison instead of a hang. The
    // longest list expected in these tests has 85 tokens, well below 300.
    for (int guard = 0; guard < 300; ++guard) {
        std::string t = NextToken(cmd);
        if (t.empty())
            break;
        tokens.push_back(t);
    }
    // The end must hold: a position that wrapped round to the start would hand out the first
    // tokens again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(NextToken(cmd), "") << "after the end of \"" << text << "\"";
    return tokens;
}

TEST(uString, NextTokenSplitsOnControlsBlanksAndEquals)
{
    using V = std::vector<std::string>;
    // The row that begins with a zero byte passes its length, 6, because a string built from the
    // bare literal would end at that byte and be empty.
    const struct {
        std::string text;
        V tokens;
    } cases[] = {
        {"  BD==9600 ", {"BD", "9600"}},
        {"", {}},
        {" = \t\r\n==", {}},
        {std::string("\0a\x1f"
                     "b\x20"
                     "c",
             6),
            {"a", "b", "c"}},
        {"NAM=COM COM=1 BD=9600", {"NAM", "COM", "COM", "1", "BD", "9600"}},
        {"!x\x7f"
         "y",
            {"!x\x7fy"}},  // code 33 and above (other than "=") belong to tokens
        {"a|b,c", {"a|b,c"}},
        {"last", {"last"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.text), c.tokens) << "text \"" << c.text << "\"";
}

TEST(uString, NextTokenLeavesPositionOnTheEndingDelimiter)
{
    // Positions count from 1. BD fills 3 and 4, so reading stops on the "=" at 5; 9600 fills 7 to
    // 10 and stops on the blank at 11. The last call finds nothing and rests at 12, one past the
    // text.
    tCmd cmd;
    InitCmd(cmd, "  BD==9600 ");
    EXPECT_EQ(cmd.Position, 1);
    EXPECT_EQ(NextToken(cmd), "BD");
    EXPECT_EQ(cmd.Position, 5);
    EXPECT_EQ(NextToken(cmd), "9600");
    EXPECT_EQ(cmd.Position, 11);
    EXPECT_EQ(NextToken(cmd), "");
    EXPECT_EQ(cmd.Position, 12);
}

TEST(uString, InitCmdRestartsAnEarlierReading)
{
    // After two tokens the position is 8, beyond the five characters of "three", so a position
    // that was not set back would give an empty token.
    tCmd cmd;
    InitCmd(cmd, "one two");
    NextToken(cmd);
    NextToken(cmd);
    InitCmd(cmd, "three");
    EXPECT_EQ(NextToken(cmd), "three");
}

TEST(uString, LongTokenIsCutTo64AndReadingGoesOnAfterIt)
{
    // The 6 characters over the limit are dropped, not returned as a token of their own.
    const std::string longToken(70, 'A');
    EXPECT_EQ(ReadAll(longToken + " next"), (std::vector<std::string>{std::string(64, 'A'), "next"}));
}

TEST(uString, TextBeyondTheEightBitPositionEndsTheReading)
{
    // 100 tokens "ab" over 300 characters: only those within the first 254
    // characters can be reached with an 8-bit position; the reading must end.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "ab ";
    const auto tokens = ReadAll(text);
    // Token n ends at character 3n - 1, so the 85th ends at 254 and its delimiter is 255. The 86th
    // would begin at 256, which eight bits cannot hold.
    EXPECT_EQ(tokens.size(), 85u);  // the 85th token ends at character 254
    for (const auto& t : tokens)
        EXPECT_EQ(t, "ab");
}

TEST(uString, NextTokenUpperUpperCasesTheToken)
{
    tCmd cmd;
    InitCmd(cmd, "nam=Com bd");
    EXPECT_EQ(NextTokenUpper(cmd), "NAM");
    EXPECT_EQ(NextTokenUpper(cmd), "COM");
    EXPECT_EQ(NextTokenUpper(cmd), "BD");
    EXPECT_EQ(NextTokenUpper(cmd), "");
}

TEST(uString, NextIntegerReadsDecimalAndHexadecimalNumbers)
{
    // Hexadecimal digits give the 32-bit pattern, so $FFFFFFFF is -1, while leading zeros do not
    // count towards the size. A leading zero does not mean octal: 012 is 12.
    const struct {
        const char* token;
        int32_t value;
    } cases[] = {
        {"$3F8", 1016},
        {"0x10", 16},
        {"x10", 16},
        {"X1f", 31},
        {"0X10", 16},
        {"$abcdef", 0xABCDEF},
        {"-0", 0},
        {"0", 0},
        {"012", 12},
        {"+17", 17},
        {"-42", -42},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1},
        {"$80000000", INT_MIN},
        {"$7FFFFFFF", INT_MAX},
        {"$000000001", 1},
        {"0000000000012", 12},
    };
    for (const auto& c : cases) {
        tCmd cmd;
        InitCmd(cmd, std::string(" ") + c.token + " 5");
        // Both start with values that the checks below would reject, so the call has to set the
        // number and clear the flag itself.
        int32_t value = 12345;
        bool error = true;
        NextInteger(cmd, value, error);
        EXPECT_FALSE(error) << c.token;
        EXPECT_EQ(value, c.value) << c.token;
        NextInteger(cmd, value, error);  // the reading goes on with the next token
        EXPECT_FALSE(error) << c.token;
        EXPECT_EQ(value, 5) << c.token;
    }
}

TEST(uString, NextIntegerFlagsWhatIsNoNumberAndLeavesValueAlone)
{
    // A sign is accepted only before decimal digits, and a prefix needs at least one digit after
    // it. The limits are tested one step outside: 2147483648, -2147483649 and $100000000. An empty
    // text is flagged as well, so the flag alone does not tell the end of the text from a bad
    // token.
    const char* cases[] = {"", " =  ", "12x", "-$10", "+$10", "$", "+", "-", "x", "0x", "X", "$G", "0xZ1", "1.5", "+-1",
        "--1", "2147483648", "-2147483649", "99999999999999999999", "$100000000", "0x1FFFFFFFF"};
    for (const char* text : cases) {
        tCmd cmd;
        InitCmd(cmd, text);
        int32_t value = 777;
        bool error = false;
        NextInteger(cmd, value, error);
        EXPECT_TRUE(error) << "\"" << text << "\"";
        EXPECT_EQ(value, 777) << "\"" << text << "\"";  // Value is left alone
    }
}

TEST(uString, KeywordIndexMatchesTheFirstWidthCharacters)
{
    // Entries are three characters wide and counted from 1, with 0 for no match. A longer token is
    // cut to the width, so STOP finds STO at 8; a shorter one matches as if filled with blanks, so
    // BD finds "BD " at 5 but B finds nothing.
    const std::string list = "NAM|COM|ADD|IRQ|BD |BIT|PAR|STO|LRB|RS1|RS2|REC|DON|";
    const struct {
        std::string token;
        uint8_t index;
    } cases[] = {
        {"NAM", 1}, {"COM", 2}, {"BD", 5}, {"BD ", 5}, {"STOP", 8}, {"STO", 8}, {"REC", 12}, {"DON", 13}, {"COM1", 2},
        {"B", 0}, {"bd", 0}, {"nam", 0}, {"", 0}, {"XYZ", 0}, {"|", 0}, {"M|C", 0},  // never matches across a separator
        {"NAM" + std::string(70, 'Q'), 1},  // a long token counts by its first characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeywordIndex(c.token, list), c.index) << "\"" << c.token << "\"";
}

TEST(uString, KeywordIndexTakesTheWidthFromTheFirstSeparator)
{
    // Here the width is 1, so AB counts as A. In the lists with NAME it is 5: BAUD matches "BAUD
    // ", but BAUDRATE is cut to BAUDR and does not.
    EXPECT_EQ(KeywordIndex("C", "A|B|C|"), 3);
    EXPECT_EQ(KeywordIndex("AB", "A|B|C|"), 1);
    EXPECT_EQ(KeywordIndex("BAUD", "NAME |BAUD |"), 2);
    EXPECT_EQ(KeywordIndex("BAUDRATE", "NAME |BAUD |"), 0);
    // Lists outside the design find nothing rather than reading astray.
    EXPECT_EQ(KeywordIndex("NAM", "NAMCOM"), 0);
    // A separator in front makes the width 0, and comparing no characters at all would match any
    // token.
    EXPECT_EQ(KeywordIndex("NAM", "|NAM|"), 0);
    EXPECT_EQ(KeywordIndex("NAM", ""), 0);
}

TEST(uString, UpperTextChangesOnlyPlainLatinLowerCase)
{
    // Bytes from 0x80 up stay as they are, whatever letters a code page gives them. The 300
    // letters show that the length is not held to eight bits.
    const struct {
        std::string in, out;
    } cases[] = {
        {"com=1", "COM=1"},
        {"aZz09+-{}`@[_", "AZZ09+-{}`@[_"},
        {"\xE1\xE8\xFF\x80", "\xE1\xE8\xFF\x80"},
        {"", ""},
        {std::string(300, 'q'), std::string(300, 'Q')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpperText(c.in), c.out) << c.in;
}

TEST(uString, IntToTextIsPlainDecimal)
{
    // INT_MIN is here because its positive counterpart does not fit in int32_t, so a conversion
    // that first negates the number would overflow.
    const struct {
        int32_t n;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {1000, "1000"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : cases)
        EXPECT_EQ(IntToText(c.n), c.text);
}

}  // namespace
