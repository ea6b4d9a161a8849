// The query and command words, checked as the window's fields check them.
#include "words/CommandWords.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "protocol/BoardCommands.h"
#include "protocol/prik_232.h"

namespace words {

const QueryWord QueryWords[5] = {
    {"laps", Query::Laps},
    {"clock", Query::Clock},
    {"stopwatches", Query::Stopwatches},
    {"inputs", Query::Inputs},
    {"temp", Query::Temperature},
};

const char* QueryName(Query query)
{
    for (const auto& [word, q] : QueryWords)
        if (q == query)
            return word;
    return "";
}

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
        const std::string text = BoardText(words[1]);
        if (!BoardLink::CommandTextAllowed(text))
            return fail("the text holds a control character (below 32, or 127), which cannot travel inside a "
                        "frame to the board");
        if (text.size() + 1 > CommandMax)
            return fail("a display text has at most " + std::to_string(CommandMax - 1) + " characters");
        return command(Board::CommandText(Board::CommandId::Text) + text);
    }
    if (name == "mode") {
        const char letter = args == 1 && words[1].size() == 1 ? char(std::toupper((unsigned char)words[1][0])) : 0;
        if (letter < 'A' || letter > 'O')
            return fail("needs one letter A to O");
        return command(Board::CommandText(Board::CommandId::Mode) + Board::ModeLetter(letter - 'A'));
    }
    if (name == "mask") {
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
    if ((whole.empty() && fraction.empty()) || fraction.size() > 3 || (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    const auto w = whole.empty() ? std::optional<int>(0) : Number(whole, 0, maxSeconds);
    const auto f = fraction.empty() ? std::optional<int>(0) : Number(fraction, 0, 999);
    if (!w || !f)
        return std::nullopt;
    const int scale[] = {0, 100, 10, 1};  // milliseconds of a unit of the last decimal
    return *w * 1000 + *f * scale[fraction.size()];
}

std::string BoardText(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || utf8.size() - i <= size_t(extra))
            return utf8;
        unsigned code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cont = utf8[i + size_t(k)];
            if ((cont & 0xC0) != 0x80)
                return utf8;
            code = (code << 6) | (cont & 0x3F);
        }
        out += code <= 0xFF ? char(code) : '?';
        i += size_t(extra) + 1;
    }
    return out;
}

}  // namespace words
