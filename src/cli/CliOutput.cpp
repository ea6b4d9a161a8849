// Text and JSON output of merovin-cli.
#include "cli/CliOutput.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "support/DisplayText.h"
#include "support/TerminalText.h"

namespace cli {
namespace {

const char* const FieldOrder[] = {"temp", "clock", "stopwatch0", "stopwatch1", "inputs0", "inputs1", "state0", "state1",
    "mask0", "mask1", "bits0", "bits1", "lap00", "lap01", "lap02", "lap03", "lap10", "lap11", "lap12", "lap13"};

size_t Rank(const std::string& name)
{
    const auto it
        = std::find_if(std::begin(FieldOrder), std::end(FieldOrder), [&](const char* n) { return name == n; });
    return size_t(it - std::begin(FieldOrder));
}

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

namespace {

std::string PortJson(const platform::SerialPortInfo& p)
{
    std::vector<std::string> coms, holders;
    for (int n : p.comNumbers)
        coms.push_back(std::to_string(n));
    for (const platform::PortHolder& h : p.holders)
        holders.push_back(JsonObject({{"pid", std::to_string(h.pid)}, {"program", JsonName(h.program)}}));
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    return JsonObject({
        {"path", JsonName(p.path)},
        {"byId", JsonName(p.byId)},
        {"driver", JsonName(p.driver)},
        {"usb", JsonName(p.usbId)},
        {"serial", JsonName(p.serial)},
        {"latencyTimerMs", p.latencyTimerMs >= 0 ? std::to_string(p.latencyTimerMs) : "null"},
        {"com", JsonArray(coms)},
        {"exists", flag(p.nodeExists)},
        {"busy", flag(!p.holders.empty())},
        {"holders", JsonArray(holders)},
        {"permitted", flag(p.permitted)},
        {"groupToJoin", JsonName(p.groupToJoin)},
        {"systemConsole", flag(p.systemConsole)},
        {"status", JsonName(platform::PortStatusText(p))},
    });
}

// A bit pattern ("1010 0101", "0110") as its number; nothing when another
// character than 0, 1 and the space is in it.
std::optional<std::string> BitsNumber(const std::string& text)
{
    unsigned v = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == ' ')
            continue;
        if (c != '0' && c != '1')
            return std::nullopt;
        v = v << 1 | unsigned(c == '1');
        ++bits;
    }
    return bits ? std::optional(std::to_string(v)) : std::nullopt;
}

// "mm:ss.mmm" as seconds ("754.321"); nothing when a digit is not a digit.
std::optional<std::string> TimeSeconds(const std::string& text)
{
    const auto d = [&](size_t i) { return text[i] - '0'; };
    if (text.size() != 9 || text[2] != ':' || text[5] != '.')
        return std::nullopt;
    for (const size_t i : {0, 1, 3, 4, 6, 7, 8})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    const int seconds = (d(0) * 10 + d(1)) * 60 + d(3) * 10 + d(4);
    return std::to_string(seconds) + "." + text.substr(6, 3);
}

// The temperature text ("23.00") is a JSON number as it stands.
std::optional<std::string> DecimalNumber(const std::string& text)
{
    const size_t dot = text.find('.');
    const bool digits = !text.empty() && dot != 0 && dot != text.size() - 1
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })
        && std::count(text.begin(), text.end(), '.') <= 1;
    return digits ? std::optional(text) : std::nullopt;
}

bool Named(const std::string& name, const char* stem) { return name.rfind(stem, 0) == 0; }

}  // namespace

// A value as JSON: temperature in degrees Celsius, inputs, masks and state
// bits as integers, stopwatch and lap times in seconds; the clock and the
// stopwatch states as strings. A value the board garbled stays the window's
// text, as a string.
std::string FieldJsonValue(const Field& f)
{
    std::optional<std::string> number;
    if (f.name == "temp")
        number = DecimalNumber(f.value);
    else if (Named(f.name, "inputs") || Named(f.name, "mask") || Named(f.name, "bits"))
        number = BitsNumber(f.value);
    else if (Named(f.name, "stopwatch") || Named(f.name, "lap"))
        number = TimeSeconds(f.value);
    return number ? *number : JsonString(f.value);
}

void SortFields(std::vector<Field>& fields)
{
    std::stable_sort(
        fields.begin(), fields.end(), [](const Field& a, const Field& b) { return Rank(a.name) < Rank(b.name); });
}

std::string FieldsText(const std::vector<Field>& fields)
{
    std::string s;
    for (const Field& f : fields)
        s += f.name + " " + TerminalText(f.value) + "\n";
    return s;
}

std::string FieldsJson(const std::vector<Field>& fields)
{
    std::vector<std::pair<std::string, std::string>> members;
    for (const Field& f : fields)
        members.emplace_back(f.name, FieldJsonValue(f));
    return JsonObject(members) + "\n";
}

std::string ScanText(const std::vector<BoardFound>& boards)
{
    std::string s;
    for (const BoardFound& b : boards)
        s += "address " + std::to_string(b.address) + " clock " + TerminalText(b.clock) + "\n";
    return s;
}

std::string ScanJson(const std::vector<BoardFound>& boards)
{
    std::vector<std::string> items;
    for (const BoardFound& b : boards)
        items.push_back(JsonObject({{"address", std::to_string(b.address)}, {"clock", JsonString(b.clock)}}));
    return JsonObject({{"scan", JsonArray(items)}}) + "\n";
}

std::string PortsText(const std::vector<platform::SerialPortInfo>& ports)
{
    std::string s;
    for (const std::string& line : platform::PortListLines(ports))
        s += TerminalText(line) + "\n";
    return s;
}

std::string PortsJson(const std::vector<platform::SerialPortInfo>& ports)
{
    std::vector<std::string> items;
    for (const platform::SerialPortInfo& p : ports)
        items.push_back(PortJson(p));
    return JsonObject({{"ports", JsonArray(items)}}) + "\n";
}

std::string JsonString(const std::string& text) { return JsonUtf8(DisplayTextUtf8(text)); }

std::string JsonName(const std::string& text) { return JsonUtf8(Utf8Text(text)); }

}  // namespace cli
