#include "support/uString.h"

#include <algorithm>
#include <optional>

#include "support/HexX.h"

namespace {

// Position is an 8-bit count, so only the first 254 characters of a text can
// be walked: position 255 is then "past the end" and the count never wraps.
// The texts read this way (channel parameter texts) have at most 120.
constexpr size_t ReadableMax = 254;

bool IsDelimiter(const tCmd& Cmd, size_t Pos)
{
    return Cmd.Delimiters.test(static_cast<unsigned char>(Cmd.Text[Pos - 1]));
}

// One or more hexadecimal digits whose value fits into 32 bits, taken as signed.
std::optional<int32_t> ParseHex(const std::string& Digits)
{
    if (Digits.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : Digits) {
        int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// An optional sign and one or more decimal digits within the int32 range.
std::optional<int32_t> ParseDecimal(const std::string& T)
{
    size_t i = 0;
    bool negative = false;
    if (T[0] == '+' || T[0] == '-') {
        negative = T[0] == '-';
        i = 1;
    }
    if (i == T.size())
        return std::nullopt;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    for (; i < T.size(); ++i) {
        char c = T[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

}  // namespace

void InitCmd(tCmd& Cmd, const std::string& S)
{
    Cmd.Text = S;
    Cmd.Position = 1;
    Cmd.Delimiters.reset();
    for (unsigned c = 0; c <= 32; ++c)
        Cmd.Delimiters.set(c);
    Cmd.Delimiters.set(static_cast<unsigned char>('='));
}

std::string NextToken(tCmd& Cmd)
{
    const size_t length = std::min(Cmd.Text.size(), ReadableMax);
    if (Cmd.Position == 0)  // not a valid 1-based position; start from the first character
        Cmd.Position = 1;
    while (Cmd.Position <= length && IsDelimiter(Cmd, Cmd.Position))
        ++Cmd.Position;
    if (Cmd.Position > length)
        return {};
    const size_t start = Cmd.Position;
    while (Cmd.Position <= length && !IsDelimiter(Cmd, Cmd.Position))
        ++Cmd.Position;
    return Cmd.Text.substr(start - 1, std::min<size_t>(Cmd.Position - start, TokenMax));
}

std::string NextTokenUpper(tCmd& Cmd) { return UpperText(NextToken(Cmd)); }

void NextInteger(tCmd& Cmd, int32_t& Value, bool& Error)
{
    const std::string T = NextToken(Cmd);
    if (T.empty()) {
        Error = true;
        return;
    }
    std::optional<int32_t> v;
    if (T[0] == '$' || T[0] == 'x' || T[0] == 'X')
        v = ParseHex(T.substr(1));
    else if (T.size() >= 2 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X'))
        v = ParseHex(T.substr(2));
    else
        v = ParseDecimal(T);
    Error = !v.has_value();
    if (v)
        Value = *v;  // on an error Value is left as it was
}

uint8_t KeywordIndex(const std::string& Token, const std::string& List)
{
    const std::string token = Token.substr(0, TokenMax);
    if (token.empty())
        return 0;
    const size_t bar = List.find('|');
    // A list without "|" or with keywords wider than a token is not a keyword list.
    if (bar == std::string::npos || bar == 0 || bar > TokenMax)
        return 0;
    const size_t width = bar;
    std::string key = token.substr(0, width);
    key.resize(width, ' ');
    unsigned index = 1;
    for (size_t start = 1; start < List.size() && index <= 255; start += width + 1, ++index) {
        if (List.compare(start - 1, width, key) == 0)
            return static_cast<uint8_t>(index);
    }
    return 0;
}

std::string UpperText(const std::string& S)
{
    std::string r = S;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string IntToText(int32_t N) { return std::to_string(N); }
