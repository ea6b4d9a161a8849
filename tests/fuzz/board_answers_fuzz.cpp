// libFuzzer target for the answer decoders: any answer text, short or long,
// through every decoder at every position. Nothing may be read past the end
// of the answer, and every display text keeps its fixed shape.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "protocol/BoardCommands.h"

namespace {

bool Bit(char c) { return c == '0' || c == '1'; }

bool BitPattern(const std::string& s) { return s.size() == 4 && Bit(s[0]) && Bit(s[1]) && Bit(s[2]) && Bit(s[3]); }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A[k] as the decoders must read it: the character, or a blank beyond the end.
char At(const std::string& A, long k) { return k >= 1 && size_t(k) <= A.size() ? A[size_t(k) - 1] : ' '; }

void TimeFields(const std::string& A)
{
    // Every position, also those that run off either end of the answer.
    for (long p = -8; p <= long(A.size()) + 8; ++p) {
        const std::string t = Board::TimeFieldText(A, int(p));
        Require(t.size() == 9 && t[2] == ':' && t[5] == '.', "time field shape");
        const long from[] = {6, 5, -1, 4, 3, -1, 2, 1, 0};
        for (size_t i = 0; i < 9; ++i)
            if (from[i] >= 0)
                Require(t[i] == At(A, p + from[i]), "time field digits copied from their positions");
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
        const std::string t = Board::InputPortText(A, port);
        Require(t.size() == 9 && t[4] == ' ', "input port shape");
        Require(BitPattern(t.substr(0, 4)) && BitPattern(t.substr(5)), "input port bits");
    }
}

void Temperature(const std::string& A)
{
    for (char separator : {'.', ','}) {
        const std::string t = Board::TemperatureText(A, separator);
        // "###0.00": one to three digits, the separator, two digits; at most 655.35.
        Require(t.size() >= 4 && t.size() <= 6, "temperature length");
        const size_t sep = t.size() - 3;
        Require(t[sep] == separator && Digit(t[sep + 1]) && Digit(t[sep + 2]), "temperature fraction");
        for (size_t i = 0; i < sep; ++i)
            Require(Digit(t[i]), "temperature whole part");
        Require(sep == 1 || t[0] != '0', "no leading zero");
        Require(std::stoul(t.substr(0, sep)) <= 655, "temperature range");
    }
}

void Characters(const std::string& A)
{
    for (char c : A) {
        Require(BitPattern(Board::HexDigitBits(c)), "hex digit bits");
        const int index = Board::StateItemIndex(c);
        Require(index >= -1 && index <= 2, "state item index clamped");
    }
    // Hexadecimal readings of every run of up to four characters.
    for (size_t i = 0; i < A.size(); ++i)
        Require(Board::HexValue(A.substr(i, 4)) <= 0xFFFFu, "four digits fit 16 bits");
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
        Require(b.stateIndex == Board::StateItemIndex(At(A, p)), "lap block state from its position");
        Require(b.mask == Board::HexDigitBits(At(A, p + 1)), "lap block mask from its position");
        Require(b.stateBits == Board::HexDigitBits(At(A, p + 2)), "lap block state bits from their position");
        for (int i = 0; i < 4; ++i)
            Require(b.laps[i] == Board::TimeFieldText(A, int(p + 3 + 7 * i)), "lap time from its position");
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
