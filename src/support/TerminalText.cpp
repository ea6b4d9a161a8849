// Escaping for the terminal and repair to UTF-8 of texts from outside.
#include "support/TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendLatin1(std::string& out, unsigned char c)
{
    if (c < 0x80) {
        out += char(c);
    } else {
        // Latin-1 codes equal U+0080 to U+00FF, so two bytes are enough: 0xE9 becomes C3 A9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
}

void AppendHex(std::string& out, unsigned char c)
{
    // Room for four characters and the terminating null.
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02x", c);
    out += esc;
}

}  // namespace

size_t Utf8SequenceAt(const std::string& text, size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    size_t n;
    uint32_t code;
    // C0 and C1 could only start overlong forms, and a lead above F4 would pass U+10FFFF, so they
    // fall through to 0.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, code = c & 0x07;
    else
        return 0;
    // Callers keep i below text.size(), so the subtraction cannot wrap; a sequence cut off by the
    // end is invalid.
    if (text.size() - i < n)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (cont & 0x3F);
    }
    // Smallest code that needs n bytes, indexed by n: E0 80 80 decodes to 0, below 0x800, and is
    // refused.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

std::string TerminalText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8SequenceAt(text, i);
        // U+0080 to U+009F arrive as C2 80 to C2 9F.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n == 0 || c < 0x20 || c == 0x7F || c1) {
            // An invalid byte is escaped alone and reading resumes right after it; an encoded C1
            // character has both bytes escaped.
            for (size_t k = 0; k < (n ? n : 1); ++k)
                AppendHex(out, static_cast<unsigned char>(text[i + k]));
            i += n ? n : 1;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string Utf8Text(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceAt(text, i);
        if (n == 0) {
            // Advancing by one byte keeps a valid sequence that follows a bad byte intact.
            AppendLatin1(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}
