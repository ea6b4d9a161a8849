// Numbers as bit patterns and hexadecimal digits for display.
#pragma once
#include <cstdint>
#include <string>

std::string NibbleBits(uint8_t B);  // bits 3..0, e.g. 5 -> "0101"
std::string ByteBits(uint8_t B);    // "1010 0101" for 0xA5
std::string WordHex(uint16_t W);    // four upper-case digits, 1008 -> "03F0"
// Value of one hexadecimal digit "0"-"9", "A"-"F", "a"-"f"; -1 for any other character.
int HexDigitValue(char c);
