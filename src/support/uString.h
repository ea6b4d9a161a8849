// Token reader and small text helpers.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>

struct tCmd {
    std::bitset<256> Delimiters;  // characters that separate tokens
    std::string Text;             // the text being read (own copy)
    uint8_t Position = 1;         // 1-based position of the next character to examine
};

constexpr size_t TokenMax = 64;

// Binds S to Cmd; delimiters are the codes 0 to 32 and "=".
void InitCmd(tCmd& Cmd, const std::string& S);
// The next token (at most 64 characters), or "" when none is left.
std::string NextToken(tCmd& Cmd);
std::string NextTokenUpper(tCmd& Cmd);
// Decimal with optional sign, or hexadecimal after "$", "x", "X", "0x", "0X".
void NextInteger(tCmd& Cmd, int32_t& Value, bool& Error);
// 1-based index of Token in a list of fixed-width keywords each followed by "|", or 0.
uint8_t KeywordIndex(const std::string& Token, const std::string& List);
std::string UpperText(const std::string& S);
std::string IntToText(int32_t N);
