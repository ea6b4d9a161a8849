// Text and JSON output of merovin-cli.
#include "cli/CliOutput.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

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

// "[a, b]" of the already formatted items.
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

}  // namespace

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
        members.emplace_back(f.name, JsonString(f.value));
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

std::string JsonString(const std::string& text) { return JsonUtf8(Latin1ToUtf8(text)); }

std::string JsonName(const std::string& text) { return JsonUtf8(Utf8Text(text)); }

}  // namespace cli
