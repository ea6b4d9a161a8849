// The INI text of the settings file: finding a key's value and setting one,
// on the text alone. Lines that are not touched keep every byte.
#include "platform/IniText.h"

#include <climits>
#include <optional>
#include <vector>

namespace {

// Cuts a text into lines, sorts each into section header, key line or neither, and either reports
// what it finds or rebuilds the text with one value changed. Reading and writing both go through
// Split and Content, and a line is tried as a header before it is tried as a key, so the two sides
// agree on what a line means. Setting a value tries three places in turn: the key's present line,
// the end of its section, a new section at the end of the text. Nothing is kept between calls.
const std::string Utf8Bom = "\xEF\xBB\xBF";

std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Folds only A to Z, whatever the locale: bytes of 0x80 and above, such as UTF-8 letters, must be
// equal to match.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The file as its lines, each without its '\n' (a '\r' before it stays, so
// lines that are not touched are written back byte for byte).
struct IniText {
    std::vector<std::string> lines;
    std::string eol = "\n";  // line end used for lines we add
};

// A '\n' ends a line rather than starting another, so "a\nb\n" and "a\nb" both give two lines and
// an empty text gives none. A BOM stays in the first line; Content hides it from the parser.
IniText Split(const std::string& all)
{
    IniText text;
    size_t start = 0;
    while (start < all.size()) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos) {
            text.lines.push_back(all.substr(start));
            break;
        }
        text.lines.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
    if (!text.lines.empty() && !text.lines.front().empty() && text.lines.front().back() == '\r')
        text.eol = "\r\n";
    return text;
}

// The text of a line as the parser sees it (the first line may carry a BOM).
std::string Content(const IniText& text, size_t i)
{
    const std::string& line = text.lines[i];
    if (i == 0 && line.compare(0, Utf8Bom.size(), Utf8Bom) == 0)
        return line.substr(Utf8Bom.size());
    return line;
}

// Text after the first ']' is ignored: "[net] x" gives the name "net". The name may come out
// empty, for "[]".
bool SectionHeader(const std::string& line, std::string& name)
{
    const std::string t = Trim(line);
    if (t.empty() || t.front() != '[')
        return false;
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty value is accepted,
// an empty key is not. A ';' later in the line is part of the value.
bool KeyLine(const std::string& line, std::string& key, std::string& value)
{
    const std::string t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

// Index of the line holding the key in a section of that name, or nullopt.
// Every section of the name counts; the first line of the key wins.
std::optional<size_t> FindKey(const IniText& text, const std::string& section, const std::string& key)
{
    bool inSection = false;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const std::string line = Content(text, i);
        std::string name, k, v;
        if (SectionHeader(line, name)) {
            // Set anew at every header, so a section that appears again further down is searched
            // too.
            inSection = SameName(name, section);
        } else if (inSection && KeyLine(line, k, v) && SameName(k, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// Index after the last non-blank line of the first section of that name, or nullopt.
std::optional<size_t> SectionEnd(const IniText& text, const std::string& section)
{
    std::optional<size_t> end;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const std::string line = Content(text, i);
        std::string name;
        if (SectionHeader(line, name)) {
            if (end)
                return end;
            // Counting from the header itself gives a section without keys a place to insert,
            // directly below its header.
            if (SameName(name, section))
                end = i + 1;
        } else if (end && !Trim(line).empty()) {
            // Comments move the end along, blank lines do not: with a header at index 0, a key at
            // 1, a blank at 2 and the next header at 3, the result is 2, and a new key lands above
            // the blank line.
            end = i + 1;
        }
    }
    return end;
}

}  // namespace

std::vector<IniEntry> IniEntries(const std::string& all)
{
    const IniText text = Split(all);
    std::vector<IniEntry> entries;
    std::string section;
    // Keys above the first header are skipped. The flag is needed because an empty section name
    // can also come from "[]".
    bool inSection = false;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const std::string line = Content(text, i);
        std::string name, k, v;
        if (SectionHeader(line, name)) {
            section = name;
            inSection = true;
        } else if (inSection && KeyLine(line, k, v)) {
            entries.push_back({section, k, v});
        }
    }
    return entries;
}

std::optional<std::string> IniLookup(
    const std::vector<IniEntry>& entries, const std::string& section, const std::string& key)
{
    // Entries stand in text order, so the first match is the same line that FindKey would pick for
    // a change.
    for (const IniEntry& e : entries)
        if (SameName(e.section, section) && SameName(e.key, key))
            return e.value;
    return std::nullopt;
}

std::optional<std::string> IniValue(const std::string& all, const std::string& section, const std::string& key)
{
    return IniLookup(IniEntries(all), section, key);
}

std::string IniWithValue(
    const std::string& all, const std::string& section, const std::string& key, const std::string& value)
{
    IniText text = Split(all);
    // Split leaves the '\r' on its lines and the join below adds only '\n', so lines made here
    // must bring their own '\r'.
    const std::string cr = text.eol == "\r\n" ? "\r" : "";

    if (auto at = FindKey(text, section, key)) {
        std::string spelled, old;
        // FindKey has already matched this line, so the call cannot fail; it is made for the key's
        // spelling.
        KeyLine(Content(text, *at), spelled, old);
        // Content returns a shorter string only when it cut off a BOM, which must then go back in
        // front of the rebuilt line.
        const std::string bom = Content(text, *at).size() != text.lines[*at].size() ? Utf8Bom : "";
        text.lines[*at] = bom + spelled + "=" + value + cr;
    } else if (auto end = SectionEnd(text, section)) {
        text.lines.insert(text.lines.begin() + std::ptrdiff_t(*end), key + "=" + value + cr);
    } else {
        // Puts one blank line before the new section, unless the text is empty or already ends in
        // a blank line.
        if (!text.lines.empty() && !Trim(text.lines.back()).empty())
            text.lines.push_back(cr);
        text.lines.push_back("[" + section + "]" + cr);
        text.lines.push_back(key + "=" + value + cr);
    }

    std::string result;
    for (const std::string& line : text.lines)
        result += line + "\n";
    return result;
}

// Leaves value untouched when it returns false. A sign is taken only before decimal digits:
// "-0x10" fails at the 'x'.
bool IniInteger(const std::string& raw, int& value)
{
    const std::string t = Trim(raw);
    long long v = 0;
    // A bare "0x" is too short for this branch and fails as a decimal at its 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        for (size_t i = 2; i < t.size(); ++i) {
            const char c = t[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * 16 + d;
            // Checked after each digit, so v cannot overflow however long the text is: 0x7FFFFFFF
            // passes, 0x80000000 is refused.
            if (v > INT_MAX)
                return false;
        }
    } else {
        size_t i = 0;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            negative = t[i++] == '-';
        if (i == t.size())
            return false;
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            v = v * 10 + (t[i] - '0');
            // Lets 2147483648 through, one above INT_MAX, because "-2147483648" needs it; the
            // range check after the sign refuses it when positive.
            if (v > 1LL + INT_MAX)
                return false;
        }
        if (negative)
            v = -v;
        if (v < INT_MIN || v > INT_MAX)
            return false;
    }
    value = int(v);
    return true;
}

bool IniNamesMatch(const std::string& a, const std::string& b) { return SameName(a, b); }

std::vector<IniLine> IniLines(const std::string& all)
{
    const IniText text = Split(all);
    std::vector<IniLine> lines;
    std::string section;
    // Unlike IniEntries, this also reports keys above the first header, with an empty section
    // name.
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const std::string line = Content(text, i);
        const std::string t = Trim(line);
        std::string name, key, value;
        const int number = int(i) + 1;
        if (SectionHeader(line, name)) {
            section = name;
            lines.push_back({IniLine::Section, number, section, {}, {}});
        } else if (KeyLine(line, key, value)) {
            lines.push_back({IniLine::Key, number, section, key, {}});
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            lines.push_back({IniLine::Unreadable, number, section, {}, t});
        }
    }
    return lines;
}
