// libFuzzer target for the display text between UTF-8 and the board's
// Windows-1250, with glibc's iconv as the reference. Any bytes as the text,
// the most bytes allowed chosen by the first byte (255: no limit). A text is
// taken exactly when it is UTF-8 of characters Windows-1250 has, none of them
// a control character, and fits; what is taken is iconv's bytes, reads back
// as the same text through the project's own reverse conversion and through
// iconv, and holds no control byte and no byte Windows-1250 leaves undefined.
// A refusal names the first character at fault by its position and code (or
// the byte that is not UTF-8) and is safe on a terminal. The same bytes read
// as the board's and shown come back whole when the board may be sent them.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FuzzCheck.h"
#include "Iconv.h"
#include "support/DisplayText.h"
#include "support/TerminalText.h"

namespace {

// The text's characters as iconv reads UTF-8, up to the first byte that
// starts no valid sequence; `stop` is that byte's offset, or the text's size.
struct Characters {
    std::vector<uint32_t> codes;
    std::vector<size_t> offsets;
    size_t stop = 0;
};

size_t Utf8Length(uint32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

Characters Read(const std::string& text)
{
    static const iconv_t decode = iconv_open("UTF-32LE", "UTF-8");
    Require(decode != reinterpret_cast<iconv_t>(-1), "iconv reads UTF-8");
    iconv(decode, nullptr, nullptr, nullptr, nullptr);
    std::string in = text;
    std::vector<uint32_t> out(text.size() + 1);
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * 4;
    iconv(decode, &inp, &inLeft, &outp, &outLeft);  // stops at the first byte that starts no character
    Characters c;
    c.codes.assign(out.begin(), out.begin() + long(out.size() - outLeft / 4));
    c.stop = text.size() - inLeft;
    size_t at = 0;
    for (const uint32_t code : c.codes) {
        c.offsets.push_back(at);
        at += Utf8Length(code);
    }
    Require(at == c.stop, "iconv's characters span the bytes it read");
    return c;
}

// The Windows-1250 byte of a character, as iconv has it, if any.
std::optional<unsigned char> Windows1250Byte(uint32_t code)
{
    static std::unordered_map<uint32_t, int> known;
    static const Iconv encode("WINDOWS-1250", "UTF-32LE");
    auto [it, fresh] = known.try_emplace(code, -1);
    if (fresh) {
        const std::string utf32(reinterpret_cast<const char*>(&code), 4);
        if (const auto byte = encode(utf32); byte && byte->size() == 1)
            it->second = static_cast<unsigned char>((*byte)[0]);
    }
    return it->second < 0 ? std::nullopt : std::optional<unsigned char>(static_cast<unsigned char>(it->second));
}

bool Shown(uint32_t code)
{
    const auto byte = Windows1250Byte(code);
    return byte && *byte >= 0x20 && *byte != 0x7F;
}

bool SentToTheBoard(unsigned char b)
{
    const bool undefined = b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
    return b >= 0x20 && b != 0x7F && !undefined;
}

std::string Hex(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The refusal names the character at `position` (1-based) first.
void NamesPosition(const std::string& refusal, size_t position)
{
    const std::string named = "character " + std::to_string(position);
    Require(refusal.compare(0, named.size(), named) == 0 && refusal.size() > named.size()
            && (refusal[named.size()] == ' ' || refusal[named.size()] == ','),
        "a refusal names the first character at fault by its position");
}

void Refused(const std::string& text, const Characters& c, size_t maxBytes, const DisplayBytes& d)
{
    Require(d.bytes.empty(), "nothing to send when refused");
    Require(TerminalText(d.refusal) == d.refusal, "a refusal is safe on a terminal");
    for (size_t i = 0; i < c.codes.size(); ++i) {
        if (Shown(c.codes[i]))
            continue;
        NamesPosition(d.refusal, i + 1);
        Require(d.refusal.find(Hex("U+%04X", c.codes[i])) != std::string::npos, "a refusal names the character's code");
        if (c.codes[i] >= 0xA0)
            Require(
                d.refusal.find("\"" + text.substr(c.offsets[i], Utf8Length(c.codes[i])) + "\"") != std::string::npos,
                "a refusal quotes a character that shows");
        return;
    }
    if (c.stop < text.size()) {
        NamesPosition(d.refusal, c.codes.size() + 1);
        Require(d.refusal.find(Hex("0x%02X", static_cast<unsigned char>(text[c.stop]))) != std::string::npos,
            "a refusal names the byte that is not UTF-8");
        return;
    }
    Require(c.codes.size() > maxBytes, "a text of characters the board shows is refused only when too long");
    Require(d.refusal.find(std::to_string(maxBytes)) != std::string::npos
            && d.refusal.find(std::to_string(c.codes.size())) != std::string::npos,
        "a refusal for the length gives the most and the length");
}

void Taken(const std::string& text, const Characters& c, size_t maxBytes, const DisplayBytes& d)
{
    Require(c.stop == text.size(), "only UTF-8 is taken");
    Require(d.bytes.size() == c.codes.size() && d.bytes.size() <= maxBytes, "one byte a character, at most maxBytes");
    for (const char b : d.bytes)
        Require(SentToTheBoard(static_cast<unsigned char>(b)), "no control byte and no undefined byte to the board");
    Require(Windows1250(text) == d.bytes, "the bytes are iconv's");
    Require(DisplayTextUtf8(d.bytes) == text, "the bytes read back as the same text");
    static const Iconv back("UTF-8", "WINDOWS-1250");
    Require(back(d.bytes) == text, "iconv reads the bytes back as the same text");
}

// The same bytes as the board's: shown as UTF-8, a byte Windows-1250 leaves
// undefined as U+FFFD, and converted again they are the bytes themselves
// when none of them is one the board may not be sent.
void BoardBytes(const std::string& bytes)
{
    const std::string text = DisplayTextUtf8(bytes);
    const Characters c = Read(text);
    Require(c.stop == text.size() && c.codes.size() == bytes.size(), "the board's bytes shown as UTF-8, one a byte");
    bool sendable = true;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const auto byte = Windows1250Byte(c.codes[i]);
        Require(byte ? *byte == b : c.codes[i] == 0xFFFD, "each byte as its Windows-1250 character, or U+FFFD");
        sendable = sendable && SentToTheBoard(b);
    }
    const DisplayBytes again = DisplayTextBytes(text);
    Require(again.Shown() == sendable, "shown text converts again exactly when the board may be sent it");
    Require(!sendable || again.bytes == bytes, "and converts to the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t maxBytes = data[0] == 255 ? std::string::npos : data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Characters c = Read(text);
    const DisplayBytes d = DisplayTextBytes(text, maxBytes);
    bool showable = c.stop == text.size() && c.codes.size() <= maxBytes;
    for (const uint32_t code : c.codes)
        showable = showable && Shown(code);
    Require(d.Shown() == showable,
        "taken exactly when UTF-8 of characters the board shows, no control character, within maxBytes");
    if (d.Shown())
        Taken(text, c, maxBytes, d);
    else
        Refused(text, c, maxBytes, d);
    BoardBytes(text);
    return 0;
}
