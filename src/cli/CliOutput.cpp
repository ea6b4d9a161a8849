// Text and JSON output of merovin-cli.
#include "cli/CliOutput.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "support/TerminalText.h"
#include "words/Json.h"

namespace cli {
using namespace words;

namespace {

// Values handed to JsonObject are already JSON text: numbers, true, false and null go in bare,
// while strings must pass through JsonName first.
std::string PortJson(const platform::SerialPortInfo& p)
{
    std::vector<std::string> coms, holders;
    for (int n : p.comNumbers)
        coms.push_back(std::to_string(n));
    for (const platform::PortHolder& h : p.holders)
        holders.push_back(JsonObject({{"pid", std::to_string(h.pid)}, {"program", JsonName(h.program)}}));
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    // A negative latencyTimerMs becomes null, while 0 is still printed as 0. The busy flag is
    // derived from holders, so the two cannot disagree.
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
        {"share", JsonName(p.share)},
        {"permitted", flag(p.permitted)},
        {"groupToJoin", JsonName(p.groupToJoin)},
        {"systemConsole", flag(p.systemConsole)},
        {"status", JsonName(platform::PortStatusText(p))},
    });
}

}  // namespace

// Keeps the caller's order; Run::Print sorts the fields first. An empty list gives an empty
// string, so a command with no values prints nothing as text.
std::string FieldsText(const std::vector<Field>& fields)
{
    std::string s;
    for (const Field& f : fields)
        s += f.name + " " + TerminalText(f.value) + "\n";
    return s;
}

// Gives an empty string when no board was found; Run::Scan then reports that on stderr.
std::string ScanText(const std::vector<BoardFound>& boards)
{
    std::string s;
    for (const BoardFound& b : boards)
        s += "address " + std::to_string(b.address) + " clock " + TerminalText(b.clock) + "\n";
    return s;
}

// With no board found this still gives an object, its scan array empty, unlike ScanText.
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
    // Each line is escaped before its line end is added, because escaping the joined text would
    // hit the line ends too.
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

}  // namespace cli
