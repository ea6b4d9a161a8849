// The board's command payloads and the layouts of its answers: what the
// console says to the board, and how an answer text becomes its readings.
// Every position of an answer's field is written here and nowhere else.
// Positions are 1-based, as the board's documentation counts them: A[1] is the
// answer letter.
#pragma once
#include <array>
#include <ctime>
#include <optional>
#include <string>

namespace Board {

// Answer letters and the length of each layout.
constexpr char ClockLetter = 'C';
constexpr char StopwatchLetter = 'S';
constexpr char LapLetter = 'M';
constexpr char InputsLetter = 'V';
constexpr char TemperatureLetter = 'T';
constexpr size_t ClockLength = 13;
constexpr size_t StopwatchLength = 15;
constexpr size_t LapLength = 63;
constexpr size_t InputsLength = 5;
constexpr size_t TemperatureLength = 5;

// Length of the answer text that starts with this letter: the layout of a
// data answer, 1 for an acknowledgement or any other letter.
size_t AnswerLength(char letter);
// The letter of the answer that the command with this character brings
// (CommandTable); A, an acknowledgement, for a character the board does not know.
char AnswerLetterOf(char command);

// True when the answer carries the expected letter and its whole layout.
// Shorter answers are not decoded: the fields keep what they show.
bool Decodable(const std::string& A, char letter, size_t length);

// Seven digits from position p, least significant first -> "mm:ss.mmm".
std::string TimeFieldText(const std::string& A, int p);
// One hexadecimal digit -> four-character bit pattern ("g" -> "0000").
std::string HexDigitBits(char c);
// Digits in display order (most significant first), read until the first non-digit.
unsigned HexValue(const std::string& digits);
// "dd.mm.yy hh:mm:ss" from a clock answer.
std::string ClockText(const std::string& A);
// Input port 0 or 1 of an inputs answer.
unsigned InputPortValue(const std::string& A, int port);
// The temperature in hundredths of a degree.
unsigned TemperatureHundredths(const std::string& A);
// Hundredths of a degree as "###0.00" with the given decimal separator.
std::string TemperatureText(unsigned hundredths, char decimalSeparator);
// Radio item index of a stopwatch state digit: code - 48, clamped to -1..2.
int StateItemIndex(char digit);
// The stopwatch states by item index, as the window's state groups name them.
inline constexpr const char* StopwatchStateNames[3] = {"STOP", "MEZICASY", "HOTOVO"};
// The name of a state's item index; empty for -1, a digit below "0".
std::string StateName(int stateIndex);
// Stopwatch 0's or 1's running time of a stopwatch answer ("S"), "mm:ss.mmm".
std::string StopwatchTimeText(const std::string& A, int stopwatch);

// One stopwatch's block of a lap answer ("M"), as the window shows it.
struct LapBlockTexts {
    int stateIndex = -1;    // StateItemIndex of the state digit
    std::string mask;       // HexDigitBits of the mask digit
    std::string stateBits;  // HexDigitBits of the state-bits digit
    std::string laps[4];    // TimeFieldText of the four lap times
};
// Stopwatch 0 or 1 of a lap answer. Each block is the state digit, the mask
// digit, the state-bits digit and four lap times of seven digits; stopwatch
// 0's block starts at position 2, stopwatch 1's at 33.
LapBlockTexts LapBlock(const std::string& A, int stopwatch);
// The state's item index alone (LapBlock's stateIndex), without the texts.
int LapStateIndex(const std::string& A, int stopwatch);

// The readings of one answer: what the window's fields, the command-line
// tool's values and the metrics' gauges are all made from. Each layout is
// decoded only from a whole answer of its letter; any other answer leaves
// its readings empty.
struct Readings {
    std::optional<std::array<LapBlockTexts, 2>> laps;       // "M": both stopwatches' blocks
    std::optional<std::string> clock;                       // "C": ClockText
    std::optional<std::array<std::string, 2>> stopwatches;  // "S": both running times
    std::optional<std::array<unsigned, 2>> inputs;          // "V": input ports 0 and 1, 0 to 255
    std::optional<unsigned> temperatureHundredths;          // "T": hundredths of a degree Celsius
};
// The readings of a valid answer's text, by its letter.
Readings Decode(const std::string& A);

// Payloads: what follows a command's character (CommandTable).
std::string SetClockDigits(const std::tm& local);  // twelve digits, units first
std::string Out0Digits(double value);              // four hex digits, half to even
std::string ModeLetter(int itemIndex);             // "A" for item 0 ... "O" for item 14
// PC time in the window: "dd.mm.yy hh:mm:ss" with the given time separator.
std::string PcTimeText(const std::tm& local, char timeSeparator);

}  // namespace Board
