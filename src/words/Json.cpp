// JSON text of the values the tools and serve write: strings of the board's
// text and of the machine's names, arrays and objects of values already written.
#include "words/Json.h"

#include <cstdio>

#include "support/DisplayText.h"
#include "support/TerminalText.h"

namespace words {
namespace {

// A JSON string of valid UTF-8: quote, backslash and every control
// character (C0, DEL and C1) escaped.
std::string JsonUtf8(const std::string& utf8)
{
    std::string s = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned control = 0x100;  // none
        if (c < 0x20 || c == 0x7F)
            control = c;
        else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
            control = static_cast<unsigned char>(utf8[++i]);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (control < 0x100) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", control);
            s += esc;
        } else {
            s += char(c);
        }
    }
    return s + "\"";
}

}  // namespace

std::string JsonArray(const std::vector<std::string>& items)
{
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i)
        s += (i ? ", " : "") + items[i];
    return s + "]";
}

std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string s = "{";
    for (size_t i = 0; i < members.size(); ++i)
        s += (i ? ", " : "") + JsonString(members[i].first) + ": " + members[i].second;
    return s + "}";
}

std::string JsonString(const std::string& text) { return JsonUtf8(DisplayTextUtf8(text)); }

std::string JsonName(const std::string& text) { return JsonUtf8(Utf8Text(text)); }

}  // namespace words
