/*
 * Checks the conversions of bytes and words to text by table: a row pairs an input with the exact
 * string expected, and a failing row prints its input in decimal.
 */
#include <gtest/gtest.h>

#include "support/HexX.h"

namespace {

TEST(HexX, NibbleBitsShowsLowFourBitsMostSignificantFirst)
{
    // 31 is 0001 1111 and 0xF0 is 1111 0000: the upper four bits must leave no trace, so the texts
    // are 1111 and 0000.
    const struct {
        uint8_t in;
        const char* out;
    } cases[] = {
        {0, "0000"}, {5, "0101"}, {10, "1010"}, {1, "0001"}, {8, "1000"}, {31, "1111"}, {0xF0, "0000"}, {0x96, "0110"}};
    for (const auto& c : cases)
        EXPECT_EQ(NibbleBits(c.in), c.out) << int(c.in);
}

TEST(HexX, ByteBitsShowsHighNibbleBlankLowNibble)
{
    const struct {
        uint8_t in;
        const char* out;
    } cases[] = {{0, "0000 0000"}, {0xA5, "1010 0101"}, {0xFF, "1111 1111"}, {0x01, "0000 0001"}, {0x80, "1000 0000"},
        {0x3C, "0011 1100"}};
    // Without the cast a uint8_t would be streamed as a character, not as a number.
    for (const auto& c : cases)
        EXPECT_EQ(ByteBits(c.in), c.out) << int(c.in);
}

TEST(HexX, WordHexIsFourUpperCaseDigitsWithLeadingZeros)
{
    const struct {
        uint16_t in;
        const char* out;
    } cases[] = {{0, "0000"}, {1008, "03F0"}, {65535, "FFFF"}, {0xABCD, "ABCD"}, {0x000F, "000F"}, {0x1000, "1000"},
        {0x3F8, "03F8"}};
    for (const auto& c : cases)
        EXPECT_EQ(WordHex(c.in), c.out) << c.in;
}

}  // namespace
