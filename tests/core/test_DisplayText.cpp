// The display text's conversion to the board's Windows-1250 and back, held
// against glibc's iconv for every code point and every byte, and its
// refusals.
#include <gtest/gtest.h>

#include <cstdint>

#include "Iconv.h"
#include "support/DisplayText.h"

namespace {

std::string Utf32(uint32_t code)
{
    return std::string{char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF), char(code >> 24)};
}

// Every Unicode scalar value: the board's byte when iconv has one for it,
// else refused. Control characters are refused although iconv has them, and
// so are the tag characters (U+E0000 to U+E007F), which glibc's iconv drops
// without a byte.
TEST(DisplayText, EveryCodePointAsIconvEncodesIt)
{
    const Iconv toUtf8("UTF-8", "UTF-32LE");
    const Iconv toBoard("WINDOWS-1250", "UTF-32LE");
    int shown = 0;
    for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;  // surrogates are no characters; UTF-8 has none
        const auto utf8 = toUtf8(Utf32(code));
        ASSERT_TRUE(utf8) << std::hex << code;
        const auto expected = toBoard(Utf32(code));
        const DisplayBytes got = DisplayTextBytes(*utf8);
        const bool control = code < 0x20 || code == 0x7F;
        const bool dropped = expected && expected->empty();
        ASSERT_EQ(dropped, code >= 0xE0000 && code <= 0xE007F) << std::hex << "U+" << code;
        ASSERT_EQ(got.Shown(), expected.has_value() && !control && !dropped)
            << std::hex << "U+" << code << ": " << got.refusal;
        if (got.Shown()) {
            ASSERT_EQ(got.bytes, *expected) << std::hex << "U+" << code;
            ++shown;
        }
    }
    EXPECT_EQ(shown, 256 - 5 - 33) << "every byte but the five undefined ones and the 33 control characters";
}

TEST(DisplayText, EveryByteAsIconvDecodesIt)
{
    const Iconv fromBoard("UTF-8", "WINDOWS-1250");
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, char(b));
        const auto expected = fromBoard(byte);
        const bool undefined = b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
        EXPECT_EQ(expected.has_value(), !undefined) << std::hex << b;
        EXPECT_EQ(DisplayTextUtf8(byte), expected ? *expected : "\xEF\xBF\xBD") << std::hex << b;
    }
}

TEST(DisplayText, RefusalsNameTheFirstCharacterAndItsPlace)
{
    const struct {
        const char* what;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC",
            "character 1, \"\xE6\x97\xA5\" (U+65E5), is not in the board's character set (Central European, "
            "Windows-1250)"},
        {"an emoji after Czech",
            "P\xC5\x99i\xC5\xA1"
            "el \xF0\x9F\x99\x82",
            "character 8, \"\xF0\x9F\x99\x82\" (U+1F642), is not in the board's character set (Central European, "
            "Windows-1250)"},
        {"a C1 control, undefined in Windows-1250", "A\xC2\x81",
            "character 2, U+0081, is not in the board's character set (Central European, Windows-1250)"},
        {"a Latin-1 byte, not UTF-8", "Za\xE8\xE1tek", "character 3 is not UTF-8 (the byte 0xE8)"},
        {"a cut sequence", "\xC5\xBDlu\xC5", "character 4 is not UTF-8 (the byte 0xC5)"},
        {"a tab", "a\tb",
            "character 2 is a control character (U+0009), which cannot travel inside a frame to the board"},
        {"DEL", "\x7F", "character 1 is a control character (U+007F), which cannot travel inside a frame to the board"},
    };
    for (const auto& c : cases) {
        const DisplayBytes d = DisplayTextBytes(c.text);
        EXPECT_FALSE(d.Shown()) << c.what;
        EXPECT_EQ(d.bytes, "") << c.what;
        EXPECT_EQ(d.refusal, c.refusal) << c.what;
    }
}

// The limit counts the bytes on the line: 123 Czech letters of two UTF-8
// bytes each fit, 124 do not.
TEST(DisplayText, TheLimitCountsBytesOnTheLine)
{
    std::string fits;
    for (int i = 0; i < 123; ++i)
        fits += "\xC5\x99";  // ř
    const DisplayBytes d = DisplayTextBytes(fits, 123);
    EXPECT_TRUE(d.Shown()) << d.refusal;
    EXPECT_EQ(d.bytes, std::string(123, '\xF8'));
    EXPECT_EQ(DisplayTextBytes(fits + "x", 123).refusal,
        "a display text has at most 123 characters, one byte each on the line; this one has 124");
    EXPECT_TRUE(DisplayTextBytes("", 123).Shown());
}

}  // namespace
