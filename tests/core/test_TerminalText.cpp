// Texts from outside made safe for the terminal and for JSON.
#include <gtest/gtest.h>

#include "support/TerminalText.h"

namespace {

struct Case {
    const char* what;
    std::string in;
    // A byte written out becomes four characters, a backslash, an x and two lower-case hex digits.
    // A C1 control in valid UTF-8 is written byte by byte: C2 9B gives \xc2\x9b.
    std::string terminal;  // TerminalText
    // Valid UTF-8 passes unchanged, ESC included. A byte outside a valid sequence is read as
    // Latin-1 and encoded anew, so E9 becomes C3 A9.
    std::string utf8;      // Utf8Text
};

TEST(TerminalText, ControlsAndBrokenUtf8AreWrittenOut)
{
    // Some literals are split after \x9b because a hex escape takes in every hex digit that
    // follows, and the 2 would join it.
    const Case cases[] = {
        {"plain ASCII", "ttyUSB0 (pid 42)", "ttyUSB0 (pid 42)", "ttyUSB0 (pid 42)"},
        {"valid UTF-8 stays", "P\xC5\x98\xC3\x8DKLAD", "P\xC5\x98\xC3\x8DKLAD", "P\xC5\x98\xC3\x8DKLAD"},
        {"ESC, BEL, CR, DEL", "a\x1b]0;x\x07\r\x7f", "a\\x1b]0;x\\x07\\x0d\\x7f", "a\x1b]0;x\x07\r\x7f"},
        {"raw C1 CSI (not UTF-8)",
            "a\x9b"
            "2J",
            "a\\x9b2J",
            "a\xC2\x9b"
            "2J"},
        {"C1 CSI in UTF-8",
            "a\xC2\x9b"
            "2J",
            "a\\xc2\\x9b2J",
            "a\xC2\x9b"
            "2J"},
        {"Latin-1 byte", "caf\xE9", "caf\\xe9", "caf\xC3\xA9"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"cut sequence at the end", "ab\xE2\x82", "ab\\xe2\\x82", "ab\xC3\xA2\xC2\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TerminalText(c.in), c.terminal);
        EXPECT_EQ(Utf8Text(c.in), c.utf8);
    }
}

}  // namespace
