// libFuzzer target for the token reader: NextToken, NextInteger and
// KeywordIndex over any text, each checked against a plain reading of the
// same rules. The first input byte chooses what is read; the rest is the text.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "channels/ChnComW.h"
#include "support/uString.h"

namespace {

// Only this much of a text can be walked (the position is an 8-bit count).
constexpr size_t Walkable = 254;

bool Delimiter(char c) { return static_cast<unsigned char>(c) <= 32 || c == '='; }

// The tokens of a text: maximal runs without delimiters, cut to TokenMax.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    const std::string t = text.substr(0, Walkable);
    for (size_t i = 0; i < t.size();) {
        if (Delimiter(t[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < t.size() && !Delimiter(t[i]))
            ++i;
        tokens.push_back(t.substr(start, std::min(i - start, TokenMax)));
    }
    return tokens;
}

bool AllDigits(const std::string& s, int base)
{
    if (s.empty())
        return false;
    for (char c : s) {
        const bool dec = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!dec && !(base == 16 && hex))
            return false;
    }
    return true;
}

// A number by the reader's rules, read with the standard library.
bool Number(const std::string& t, int32_t& value)
{
    std::string digits;
    if (!t.empty() && (t[0] == '$' || t[0] == 'x' || t[0] == 'X'))
        digits = t.substr(1);
    else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        digits = t.substr(2);
    else {
        const size_t sign = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
        if (!AllDigits(t.substr(sign), 10))
            return false;
        int64_t v = 0;
        const auto r = std::from_chars(t.data() + sign, t.data() + t.size(), v);
        if (r.ec != std::errc() || (t[0] == '-' ? -v < INT32_MIN : v > INT32_MAX))
            return false;
        value = int32_t(t[0] == '-' ? -v : v);
        return true;
    }
    if (!AllDigits(digits, 16))
        return false;
    uint64_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (r.ec != std::errc() || v > 0xFFFFFFFFu)
        return false;
    value = int32_t(uint32_t(v));
    return true;
}

void ReadTokens(const std::string& text)
{
    tCmd cmd;
    InitCmd(cmd, text);
    for (const std::string& expected : Tokens(text))
        Require(NextToken(cmd) == expected, "tokens in order, cut to 64");
    for (int i = 0; i < 3; ++i)
        Require(NextToken(cmd).empty(), "nothing after the last token");
}

void ReadIntegers(const std::string& text)
{
    tCmd cmd;
    InitCmd(cmd, text);
    const std::vector<std::string> tokens = Tokens(text);
    for (size_t i = 0; i <= tokens.size(); ++i) {
        int32_t value = 12345;
        bool error = false;
        NextInteger(cmd, value, error);
        int32_t expected = 0;
        const bool number = i < tokens.size() && Number(tokens[i], expected);
        Require(error == !number, "a number exactly when the rules say so");
        if (number)
            Require(value == expected, "the number's value");
        else
            Require(value == 12345, "value untouched on an error");
    }
}

// The keyword list is the text up to its last "|"; the token is what follows.
void FindKeywords(const std::string& text)
{
    const size_t split = text.rfind('|');
    const std::string list = split == std::string::npos ? "" : text.substr(0, split + 1);
    const std::string token = split == std::string::npos ? text : text.substr(split + 1);
    const uint8_t index = KeywordIndex(token, list);
    const size_t width = list.find('|');
    if (token.empty() || width == std::string::npos || width == 0 || width > TokenMax) {
        Require(index == 0, "no keyword for an empty token or a list that is none");
        return;
    }
    std::string key = token.substr(0, width);
    key.resize(width, ' ');
    if (index != 0) {
        const size_t at = size_t(index - 1) * (width + 1);
        Require(list.compare(at, width, key) == 0, "the index names the keyword");
    }
    // No earlier keyword of the list matches.
    for (size_t at = 0, i = 1; at + 1 < list.size() && i < (index ? index : 256u); at += width + 1, ++i)
        Require(list.compare(at, width, key) != 0, "the first match wins");

    // The channel's own list, with the token upper-cased as the reader does.
    const uint8_t kw = KeywordIndex(UpperText(token), TChnCom::KeywordList);
    Require(kw <= 13, "channel keyword index");
    if (kw != 0)
        Require(UpperText(token).compare(0, 3, std::string(TChnCom::KeywordList).substr(size_t(kw - 1) * 4, 3)) == 0
                || (kw == 5 && UpperText(token) == "BD"),
            "channel keyword matches");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        ReadTokens(text);
        break;
    case 1:
        ReadIntegers(text);
        break;
    default:
        FindKeywords(text);
        break;
    }
    return 0;
}
