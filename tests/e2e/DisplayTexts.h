// Display texts that every door to the board is tried with: Czech texts the
// board shows (their bytes on the line are iconv's Windows-1250), and texts
// it cannot show, which must send nothing and say why. They stand in
// tests/tables/display-texts.txt, which tests/windows/run-cli.sh tries
// merovin-cli.exe with too.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Simulator.h"

struct UnshowableText {
    std::string what;
    std::string text;
    std::string named;  // what the refusal says of the first character that cannot be shown
};

std::vector<std::string> ShownDisplayTexts();
std::vector<UnshowableText> UnshowableDisplayTexts();

inline const std::vector<std::string> CzechTexts = ShownDisplayTexts();
inline const std::vector<UnshowableText> UnshowableTexts = UnshowableDisplayTexts();

// The display-text frames ("0" and the text) the board at `address` has
// received, in order.
std::vector<std::string> TextFrames(const sim::Simulator& board, char address = '0');

// The last display text the board at `address` received is the text as
// iconv's Windows-1250 bytes, and its event line reads it back as the text
// (a line of several boards puts "board A: " before it).
::testing::AssertionResult LastTextIsWindows1250(
    const sim::Simulator& board, const std::string& text, char address = '0', bool severalBoards = false);
