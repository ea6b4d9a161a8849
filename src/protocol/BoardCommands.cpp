#include "protocol/BoardCommands.h"

#include <cmath>
#include <cstdio>

#include "protocol/CommandTable.h"
#include "support/HexX.h"

namespace Board {

namespace {

// A[k], 1-based. A position the answer does not reach reads as a blank: it is
// never read past the end, and a blank stops a hexadecimal reading.
char At(const std::string& A, int k)
{
    if (k < 1 || static_cast<size_t>(k) > A.size())
        return ' ';
    return A[static_cast<size_t>(k) - 1];
}

// Two digits of a calendar part, leading zero; the part is taken modulo 100.
int TwoDigits(int v) { return ((v % 100) + 100) % 100; }

}  // namespace

size_t AnswerLength(char letter)
{
    switch (letter) {
    case ClockLetter:
        return ClockLength;
    case StopwatchLetter:
        return StopwatchLength;
    case LapLetter:
        return LapLength;
    case InputsLetter:
        return InputsLength;
    case TemperatureLetter:
        return TemperatureLength;
    default:
        return 1;
    }
}

char AnswerLetterOf(char command)
{
    const Command* c = CommandByLetter(command);
    return c ? c->answerLetter : CommandOf(CommandId::Start0).answerLetter;
}

bool Decodable(const std::string& A, char letter, size_t length)
{
    return !A.empty() && A[0] == letter && A.size() >= length;
}

std::string TimeFieldText(const std::string& A, int p)
{
    return {At(A, p + 6), At(A, p + 5), ':', At(A, p + 4), At(A, p + 3), '.', At(A, p + 2), At(A, p + 1), At(A, p)};
}

unsigned HexValue(const std::string& digits)
{
    unsigned v = 0;
    for (char c : digits) {
        int d = HexDigitValue(c);
        if (d < 0)
            break;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return v;
}

std::string HexDigitBits(char c) { return NibbleBits(static_cast<uint8_t>(HexValue(std::string(1, c)))); }

std::string ClockText(const std::string& A)
{
    return {At(A, 9), At(A, 8), '.', At(A, 11), At(A, 10), '.', At(A, 13), At(A, 12), ' ', At(A, 7), At(A, 6), ':',
        At(A, 5), At(A, 4), ':', At(A, 3), At(A, 2)};
}

unsigned InputPortValue(const std::string& A, int port)
{
    // Port 0 at positions 2 (low digit) and 3, port 1 at 4 and 5.
    const int low = port == 0 ? 2 : 4;
    return HexValue({At(A, low + 1), At(A, low)});
}

unsigned TemperatureHundredths(const std::string& A)
{
    return HexValue({At(A, 5), At(A, 4), At(A, 3), At(A, 2)}) & 0xFFFFu;
}

std::string TemperatureText(unsigned hundredths, char decimalSeparator)
{
    const unsigned fraction = hundredths % 100;
    std::string s = std::to_string(hundredths / 100);
    s += decimalSeparator;
    s += static_cast<char>('0' + fraction / 10);
    s += static_cast<char>('0' + fraction % 10);
    return s;
}

int StateItemIndex(char digit)
{
    // Character codes are 0 to 255, so a code above "2" selects the last item.
    const int index = static_cast<unsigned char>(digit) - '0';
    if (index < -1)
        return -1;
    if (index > 2)
        return 2;
    return index;
}

std::string StateName(int stateIndex) { return stateIndex < 0 ? std::string() : StopwatchStateNames[stateIndex]; }

namespace {
// Where a stopwatch's block of a lap answer starts.
int LapBlockStart(int stopwatch) { return stopwatch == 0 ? 2 : 33; }
// Where a stopwatch's running time in a stopwatch answer starts.
int StopwatchTimeStart(int stopwatch) { return stopwatch == 0 ? 2 : 9; }
}  // namespace

std::string StopwatchTimeText(const std::string& A, int stopwatch)
{
    return TimeFieldText(A, StopwatchTimeStart(stopwatch));
}

int LapStateIndex(const std::string& A, int stopwatch) { return StateItemIndex(At(A, LapBlockStart(stopwatch))); }

LapBlockTexts LapBlock(const std::string& A, int stopwatch)
{
    const int p = LapBlockStart(stopwatch);
    LapBlockTexts b;
    b.stateIndex = LapStateIndex(A, stopwatch);
    b.mask = HexDigitBits(At(A, p + 1));
    b.stateBits = HexDigitBits(At(A, p + 2));
    for (int i = 0; i < 4; ++i)
        b.laps[i] = TimeFieldText(A, p + 3 + 7 * i);
    return b;
}

std::string SetClockDigits(const std::tm& local)
{
    const int parts[]
        = {local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
    std::string s;
    for (int part : parts) {
        const int v = TwoDigits(part);
        s += static_cast<char>('0' + v % 10);
        s += static_cast<char>('0' + v / 10);
    }
    return s;
}

Readings Decode(const std::string& A)
{
    Readings r;
    if (Decodable(A, LapLetter, LapLength))
        r.laps = {LapBlock(A, 0), LapBlock(A, 1)};
    else if (Decodable(A, ClockLetter, ClockLength))
        r.clock = ClockText(A);
    else if (Decodable(A, StopwatchLetter, StopwatchLength))
        r.stopwatches = {StopwatchTimeText(A, 0), StopwatchTimeText(A, 1)};
    else if (Decodable(A, InputsLetter, InputsLength))
        r.inputs = {InputPortValue(A, 0), InputPortValue(A, 1)};
    else if (Decodable(A, TemperatureLetter, TemperatureLength))
        r.temperatureHundredths = TemperatureHundredths(A);
    return r;
}

std::string Out0Digits(double value)
{
    // The field holds 0 to 65535; anything outside (or not a number) is held
    // to that range before rounding.
    if (!(value > 0.0))
        value = 0.0;
    else if (value > 65535.0)
        value = 65535.0;
    // Halfway values go to the even neighbour. Done by hand so that a changed
    // floating-point rounding mode cannot alter the command; value - floor is exact.
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return WordHex(static_cast<uint16_t>(whole));
}

std::string ModeLetter(int itemIndex) { return std::string(1, static_cast<char>('A' + itemIndex)); }

std::string PcTimeText(const std::tm& local, char timeSeparator)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d%c%02d%c%02d", TwoDigits(local.tm_mday),
        TwoDigits(local.tm_mon + 1), TwoDigits(local.tm_year + 1900), TwoDigits(local.tm_hour), timeSeparator,
        TwoDigits(local.tm_min), timeSeparator, TwoDigits(local.tm_sec));
    return buf;
}

}  // namespace Board
