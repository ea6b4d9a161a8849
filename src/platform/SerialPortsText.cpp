// The port list as text: one line per device, the same for the console's
// --list-ports and the command-line tool's "ports".
#include "platform/NetAddress.h"
#include "platform/SerialPorts.h"

namespace platform {

std::string HoldersText(const std::vector<PortHolder>& holders)
{
    std::string text;
    for (const PortHolder& h : holders) {
        if (!text.empty())
            text += ", ";
        text += h.program.empty() ? "pid " + std::to_string(h.pid) : h.program + " (pid " + std::to_string(h.pid) + ")";
    }
    return text;
}

std::string PortStatusText(const SerialPortInfo& port)
{
    // Only the protocol's name is kept in the entry, so the path is parsed again to tell a Unix
    // socket from a remote server. A text that fails to parse takes the second wording, followed
    // by the parse failure's reason that ListSerialPorts stored in network.
    if (!port.network.empty()) {
        const Result<NetTarget> target = ParseNetDeviceText(port.path);
        return (target && target->protocol == NetProtocol::Unix ? "shared line on this machine, "
                                                                : "device server on the network, ")
            + port.network;
    }
    // ListSerialPorts leaves holders and permitted at their defaults for such a port, so without
    // this return it would read "free".
    if (!port.nodeExists)
        return "no device node";
    std::string text;
    if (!port.holders.empty())
        text = "busy: held by " + HoldersText(port.holders);
    // A share is looked for only when there are holders, so "busy" already stands before this
    // semicolon.
    if (!port.share.empty())
        text += "; served, shared at " + port.share;
    if (!port.permitted) {
        if (!text.empty())
            text += "; ";
        text += port.groupToJoin.empty() ? "not permitted for this user"
                                         : "not permitted: join the group " + port.groupToJoin
                + " (as root: " + JoinGroupCommand(port.groupToJoin) + ", then log in again)";
    }
    // Tested before the console note is added, so an idle console port reads "free; system console
    // ...".
    if (text.empty())
        text = "free";
    if (port.systemConsole)
        text += "; system console (the kernel writes its messages to it)";
    return text;
}

std::vector<std::string> PortListLines(const std::vector<SerialPortInfo>& ports)
{
    if (ports.empty())
        return {"no serial devices found"};
    std::vector<std::string> lines;
    for (const SerialPortInfo& port : ports) {
        std::string line = port.path;
        // An empty value drops its label too, so a line shows only what is known.
        auto add = [&line](const char* label, const std::string& value) {
            if (!value.empty())
                line += std::string("  ") + label + value;
        };
        add("by-id ", port.byId);
        add("driver ", port.driver);
        add("usb ", port.usbId);
        add("serial ", port.serial);
        // -1 means no timer is shown; 0 and 1 both count as low latency.
        if (port.latencyTimerMs >= 0)
            add("latency timer ",
                std::to_string(port.latencyTimerMs) + " ms" + (port.latencyTimerMs <= 1 ? " (low latency on)" : ""));
        // Numbers 1 and 3 become "COM1,COM3".
        std::string coms;
        for (int n : port.comNumbers)
            coms += (coms.empty() ? "COM" : ",COM") + std::to_string(n);
        add("", coms);
        add("", PortStatusText(port));
        lines.push_back(line);
    }
    return lines;
}

}  // namespace platform
