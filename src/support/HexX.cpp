/*
 * Builds fixed-width binary and hexadecimal text, leading zeros kept, and turns one hexadecimal
 * digit back into its value.
 */
#include "support/HexX.h"

std::string NibbleBits(uint8_t B)
{
    std::string s(4, '0');
    for (int bit = 3; bit >= 0; --bit)
        if (B & (1u << bit))
            s[3 - bit] = '1';
    return s;
}

// NibbleBits looks only at bits 3..0, so B needs no mask: 0xA5 gives 1010, then 0101.
std::string ByteBits(uint8_t B) { return NibbleBits(static_cast<uint8_t>(B >> 4)) + ' ' + NibbleBits(B); }

std::string WordHex(uint16_t W)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i) {
        s[i] = Digits[W & 0xF];
        W = static_cast<uint16_t>(W >> 4);
    }
    return s;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
