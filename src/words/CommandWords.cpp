// The query and command words, checked as the window's fields check them.
#include "words/CommandWords.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "protocol/BoardCommands.h"
#include "protocol/prik_232.h"
#include "support/DisplayText.h"

namespace words {

// Turns words into what goes to the board, in two separate ways. A query word is looked up in one
// small table, which also gives the word back for a query. A one-shot command is read by
// ReadBoardCommand: its first word picks a branch, the branch checks the arguments, and the result
// holds either the command's text or a reason for refusal. Numeric arguments go through Number,
// which also reads both halves of a time given in seconds.
const QueryWord QueryWords[5] = {
    {"laps", Query::Laps},
    {"clock", Query::Clock},
    {"stopwatches", Query::Stopwatches},
    {"inputs", Query::Inputs},
    {"temp", Query::Temperature},
};

// Gives an empty string, not a null pointer, for a command that is no query, such as Start0.
const char* QueryName(Query query)
{
    for (const auto& [word, q] : QueryWords)
        if (q == query)
            return word;
    return "";
}

// The match is exact and minds case, so "Temp" gives nothing.
std::optional<Query> QueryNamed(const std::string& word)
{
    for (const auto& [w, q] : QueryWords)
        if (word == w)
            return q;
    return std::nullopt;
}

BoardCommandWords ReadBoardCommand(const std::vector<std::string>& words)
{
    BoardCommandWords c;
    if (words.empty())
        return c;
    const std::string& name = words[0];
    const size_t args = words.size() - 1;
    // Set ahead of the argument checks, so a known command with bad arguments comes back as known
    // with an error. Only a word that no branch takes reaches the end, where this is undone.
    c.known = true;
    auto fail = [&c, &name](const std::string& what) {
        c.error = name + ": " + what;
        return c;
    };
    auto command = [&c](const std::string& text) {
        c.commandText = text;
        return c;
    };
    if (name == "text") {
        if (args != 1)
            return fail("needs the text as one argument (quote it)");
        const DisplayBytes text = DisplayTextBytes(words[1], CommandMax - 1);  // the command character takes one
        if (!text.Shown())
            return fail(text.refusal);
        return command(Board::CommandText(Board::CommandId::Text) + text.bytes);
    }
    if (name == "mode") {
        // Anything but one single character becomes 0, which lies below 'A' and so fails the same
        // range check. A small letter is raised first: "c" becomes 'C' and asks ModeLetter for
        // index 2.
        const char letter = args == 1 && words[1].size() == 1 ? char(std::toupper((unsigned char)words[1][0])) : 0;
        if (letter < 'A' || letter > 'O')
            return fail("needs one letter A to O");
        return command(Board::CommandText(Board::CommandId::Mode) + Board::ModeLetter(letter - 'A'));
    }
    if (name == "mask") {
        // The size is checked before the characters are read. The two characters go out as typed,
        // with no change of case.
        const bool ok = args == 1 && words[1].size() == 2 && std::isalnum((unsigned char)words[1][0])
            && std::isalnum((unsigned char)words[1][1]);
        if (!ok)
            return fail("needs two letters or digits, e.g. FF");
        return command(Board::CommandText(Board::CommandId::Mask) + words[1]);
    }
    if (name == "out0") {
        const auto value = args == 1 ? Number(words[1], 0, 65535) : std::nullopt;
        if (!value)
            return fail("needs a whole number 0 to 65535");
        return command(Board::CommandText(Board::CommandId::Out0) + Board::Out0Digits(*value));
    }
    if (name == "start" || name == "reset") {
        const auto watch = args == 1 ? Number(words[1], 0, 1) : std::nullopt;
        if (!watch)
            return fail("needs the stopwatch, 0 or 1");
        using Board::CommandId;
        const CommandId id = name == "start" ? (*watch == 0 ? CommandId::Start0 : CommandId::Start1)
                                             : (*watch == 0 ? CommandId::Reset0 : CommandId::Reset1);
        return command(Board::CommandText(id));
    }
    if (name == "lap") {
        // Both numbers are read only when there are exactly two arguments, so words[2] is never
        // reached past the end.
        const auto watch = args == 2 ? Number(words[1], 0, 1) : std::nullopt;
        const auto lap = args == 2 ? Number(words[2], 0, 3) : std::nullopt;
        if (!watch || !lap)
            return fail("needs the stopwatch (0 or 1) and the lap (0 to 3)");
        return command(Board::CommandText(Board::LapCommand(*watch, *lap)));
    }
    c.known = false;
    return c;
}

std::optional<int> Number(const std::string& text, int low, int high)
{
    // Nine digits at most keep the sum below within an int, 999999999 being the largest. Leading
    // zeros count towards the nine: "007" is 7, but ten digits are refused even when their value
    // is small.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

// Seconds with up to three decimals ("2", "0.5") as milliseconds.
std::optional<int> Milliseconds(const std::string& text, int maxSeconds)
{
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Either side of the dot has its own rule: ".25" is good, while "1.", "." and an empty text
    // are refused.
    if ((whole.empty() && fraction.empty()) || fraction.size() > 3 || (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    const auto w = whole.empty() ? std::optional<int>(0) : Number(whole, 0, maxSeconds);
    const auto f = fraction.empty() ? std::optional<int>(0) : Number(fraction, 0, 999);
    if (!w || !f)
        return std::nullopt;
    const int scale[] = {0, 100, 10, 1};  // milliseconds of a unit of the last decimal
    // The fraction's length picks its scale: ".25" is 25 with two decimals, so 25 * 10 = 250 ms,
    // and "0.5" is 5 * 100 = 500 ms. Without a fraction both factors are 0. The product stays
    // within an int while maxSeconds is at most 2147482.
    return *w * 1000 + *f * scale[fraction.size()];
}

}  // namespace words
