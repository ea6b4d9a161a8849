// Display texts that every door to the board is tried with: Czech texts the
// board shows (their bytes on the line are iconv's Windows-1250), and texts
// it cannot show, which must send nothing and say why.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Simulator.h"

inline const std::vector<std::string> CzechTexts = {
    "Žluťoučký kůň úpěl",
    "Začátek",
    "Příští závod",
    "ŠČŘŽÝÁÍÉĚŮÚŤĎŇ",
};

struct UnshowableText {
    const char* what;
    std::string text;
    std::string named;  // what the refusal says of the first character that cannot be shown
};

inline const std::vector<UnshowableText> UnshowableTexts = {
    {"Japanese", "日本", "character 1, \"日\" (U+65E5), is not in the board's character set"},
    {"an emoji", "Cíl 🏁", "character 5, \"🏁\" (U+1F3C1), is not in the board's character set"},
    {"not UTF-8", "Za\xE8\xE1tek", "character 3 is not UTF-8 (the byte 0xE8)"},
    {"a slot Windows-1250 leaves undefined", "A\u0081", "character 2, U+0081, is not in the board's character set"},
};

// The display-text frames ("0" and the text) the board at `address` has
// received, in order.
std::vector<std::string> TextFrames(const sim::Simulator& board, char address = '0');

// The last display text the board at `address` received is the text as
// iconv's Windows-1250 bytes, and its event line reads it back as the text
// (a line of several boards puts "board A: " before it).
::testing::AssertionResult LastTextIsWindows1250(
    const sim::Simulator& board, const std::string& text, char address = '0', bool severalBoards = false);
