// libFuzzer target for the answer decoders: any answer text, short or long,
// through every decoder at every position. Nothing may be read past the end
// of the answer, every display text keeps its fixed shape, and every field
// is what the board's rules make of its characters (as the decoders' table
// tests give them), worked out here without the decoders.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzCheck.h"
#include "protocol/BoardCommands.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A[k] as the decoders must read it: the character, or a blank beyond the end.
char At(const std::string& A, long k) { return k >= 1 && size_t(k) <= A.size() ? A[size_t(k) - 1] : ' '; }

// The value of a hexadecimal digit of either case, -1 for any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four bits of a value, most significant first.
std::string FourBits(unsigned v)
{
    std::string bits;
    for (int b = 3; b >= 0; --b)
        bits += (v >> b & 1u) ? '1' : '0';
    return bits;
}

// A digit's four bits; "0000" for a character that is no hexadecimal digit.
std::string DigitBits(char c) { return FourBits(unsigned(std::max(0, HexDigit(c)))); }

// A number sent units first in `count` characters from position p: its
// digits read from the most significant down to the first non-digit.
unsigned UnitsFirst(const std::string& A, long p, int count)
{
    unsigned value = 0;
    for (long k = p + count - 1; k >= p; --k) {
        const int d = HexDigit(At(A, k));
        if (d < 0)
            break;
        value = value * 16 + unsigned(d);
    }
    return value;
}

// The stopwatch state item of a state digit: below "0" none, "0" and "1"
// themselves, anything above the last item (2).
int StateItem(char c)
{
    const int u = static_cast<unsigned char>(c);
    return u < '0' ? -1 : std::min(u - '0', 2);
}

// A time field from position p: seven digits, milliseconds first.
std::string TimeField(const std::string& A, long p)
{
    return std::string{
        At(A, p + 6), At(A, p + 5), ':', At(A, p + 4), At(A, p + 3), '.', At(A, p + 2), At(A, p + 1), At(A, p)};
}

void TimeFields(const std::string& A)
{
    // Every position, also those that run off either end of the answer.
    for (long p = -8; p <= long(A.size()) + 8; ++p) {
        Require(Board::TimeFieldText(A, int(p)) == TimeField(A, p), "time field digits copied from their positions");
    }
}

void ClockField(const std::string& A)
{
    const std::string t = Board::ClockText(A);
    Require(t.size() == 17 && t[2] == '.' && t[5] == '.' && t[8] == ' ' && t[11] == ':' && t[14] == ':',
        "clock text shape");
    Require(t[0] == At(A, 9) && t[16] == At(A, 2), "clock digits copied from their positions");
}

void InputPorts(const std::string& A)
{
    for (int port = 0; port < 2; ++port) {
        const unsigned v = UnitsFirst(A, 2 + 2 * port, 2);
        Require(Board::InputPortValue(A, port) == v, "input port value");
    }
}

void Temperature(const std::string& A)
{
    for (char separator : {'.', ','}) {
        const std::string t = Board::TemperatureText(Board::TemperatureHundredths(A), separator);
        // "###0.00": one to three digits, the separator, two digits; at most 655.35.
        Require(t.size() >= 4 && t.size() <= 6, "temperature length");
        const size_t sep = t.size() - 3;
        Require(t[sep] == separator && Digit(t[sep + 1]) && Digit(t[sep + 2]), "temperature fraction");
        for (size_t i = 0; i < sep; ++i)
            Require(Digit(t[i]), "temperature whole part");
        Require(sep == 1 || t[0] != '0', "no leading zero");
        Require(std::stoul(t.substr(0, sep)) <= 655, "temperature range");
        const unsigned hundredths = UnitsFirst(A, 2, 4);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%u%c%02u", hundredths / 100, separator, hundredths % 100);
        Require(t == expected, "temperature: hundredths sent units first");
    }
}

void Characters(const std::string& A)
{
    for (char c : A) {
        Require(Board::HexDigitBits(c) == DigitBits(c), "hex digit bits");
        Require(Board::StateItemIndex(c) == StateItem(c), "state item index clamped");
    }
    // Hexadecimal readings of every run of up to four characters, up to the
    // first character that is no digit.
    for (size_t i = 0; i < A.size(); ++i) {
        const std::string run = A.substr(i, 4);
        unsigned value = 0;
        for (char c : run) {
            if (HexDigit(c) < 0)
                break;
            value = value * 16 + unsigned(HexDigit(c));
        }
        Require(Board::HexValue(run) == value, "hexadecimal reading");
    }
}

void Layouts(const std::string& A)
{
    const char letter = A.empty() ? '\0' : A[0];
    const size_t length = Board::AnswerLength(letter);
    Require(length >= 1 && length <= 63, "layout length");
    const bool decodable = Board::Decodable(A, letter, length);
    Require(decodable == (!A.empty() && A.size() >= length), "decodable needs the whole layout");
}

void LapBlocks(const std::string& A)
{
    // Each block: state digit, mask digit, state-bits digit, four lap times;
    // stopwatch 0's from position 2, stopwatch 1's from 33.
    for (int w = 0; w < 2; ++w) {
        const long p = w == 0 ? 2 : 33;
        const Board::LapBlockTexts b = Board::LapBlock(A, w);
        Require(b.stateIndex == StateItem(At(A, p)), "lap block state from its position");
        Require(b.mask == DigitBits(At(A, p + 1)), "lap block mask from its position");
        Require(b.stateBits == DigitBits(At(A, p + 2)), "lap block state bits from their position");
        for (int i = 0; i < 4; ++i)
            Require(b.laps[i] == TimeField(A, p + 3 + 7 * i), "lap time from its position");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string A(reinterpret_cast<const char*>(data), size);
    TimeFields(A);
    ClockField(A);
    InputPorts(A);
    Temperature(A);
    Characters(A);
    Layouts(A);
    LapBlocks(A);
    return 0;
}
