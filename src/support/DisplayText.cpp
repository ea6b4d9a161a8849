// Display text between UTF-8 and the board's Windows-1250, by the table of
// its upper 128 code points.
#include "support/DisplayText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "support/TerminalText.h"

namespace {

// The Unicode code point of each byte 0x80 to 0xFF in Windows-1250; 0 for the
// five bytes it leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98).
constexpr char16_t Upper[128] = {
    0x20AC, 0, 0x201A, 0, 0x201E, 0x2026, 0x2020, 0x2021,            // 80
    0, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,       // 88
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,       // 90
    0, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,       // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The code point of the valid sequence of n bytes at text[i].
uint32_t CodeAt(const std::string& text, size_t i, size_t n)
{
    const uint32_t lead = static_cast<unsigned char>(text[i]);
    uint32_t code = n == 1 ? lead : lead & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return code;
}

std::string CodeName(uint32_t code)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(code));
    return name;
}

// Why the character at position `at` cannot go to the board. The character
// itself is quoted unless it is a control character, which would act on a
// terminal rather than show.
std::string Unshowable(const std::string& sequence, uint32_t code, size_t at)
{
    const std::string where = "character " + std::to_string(at);
    if (code < 0x20 || code == 0x7F)
        return where + " is a control character (" + CodeName(code)
            + "), which cannot travel inside a frame to the board";
    const bool c1 = code >= 0x80 && code < 0xA0;
    const std::string name = c1 ? CodeName(code) : "\"" + sequence + "\" (" + CodeName(code) + ")";
    return where + ", " + name + ", is not in the board's character set (Central European, Windows-1250)";
}

}  // namespace

DisplayBytes DisplayTextBytes(const std::string& utf8, std::size_t maxBytes)
{
    DisplayBytes d;
    size_t at = 1;  // the position of the character at i, counted in characters
    for (size_t i = 0; i < utf8.size(); ++at) {
        const size_t n = Utf8SequenceAt(utf8, i);
        if (n == 0) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(utf8[i]));
            return {{}, "character " + std::to_string(at) + " is not UTF-8 (the byte " + byte + ")"};
        }
        const uint32_t code = CodeAt(utf8, i, n);
        const auto upper = std::find(std::begin(Upper), std::end(Upper), code);
        const bool ascii = code >= 0x20 && code < 0x7F;
        if (!ascii && (code < 0x80 || upper == std::end(Upper)))
            return {{}, Unshowable(utf8.substr(i, n), code, at)};
        d.bytes += ascii ? char(code) : char(0x80 + (upper - std::begin(Upper)));
        i += n;
    }
    if (d.bytes.size() > maxBytes)
        return {{},
            "a display text has at most " + std::to_string(maxBytes)
                + " characters, one byte each on the line; this one has " + std::to_string(d.bytes.size())};
    return d;
}

std::string DisplayTextUtf8(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const uint32_t code = b < 0x80 ? b : Upper[b - 0x80];
        AppendUtf8(out, code == 0 && b != 0 ? 0xFFFD : code);
    }
    return out;
}
