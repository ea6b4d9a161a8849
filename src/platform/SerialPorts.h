// The machine's serial devices as sysfs and /dev/serial/by-id show them, who
// holds each one, whether this user may open it and which COM number maps to
// it; and the list as text lines for the console and the command-line tool.
// On Windows the list is the port drivers' own (HARDWARE\DEVICEMAP\SERIALCOMM),
// without holders or by-id names (win/SerialPortsWin.cpp).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/PortUse.h"
#include "platform/Result.h"

namespace platform {

struct SerialPortInfo {
    std::string path;    // the device node, e.g. /dev/ttyUSB0
    std::string byId;    // its name in /dev/serial/by-id, empty when it has none
    std::string driver;  // e.g. ftdi_sio, cdc_acm, serial; empty when unknown
    std::string usbId;   // USB vendor:product, e.g. 0403:6001; empty when not USB
    std::string serial;  // USB serial number, empty when not known
    // A USB adapter's latency timer in ms, where its driver shows one: how
    // long it may hold received bytes; 1 while a program has low latency on.
    int latencyTimerMs = -1;
    bool nodeExists = true;
    std::vector<PortHolder> holders;  // busy when not empty
    std::string share;                // the socket on which a holder shares the line (FindShare); empty when none
    bool systemConsole = false;       // the kernel writes its messages to it
    bool permitted = true;            // this user may open it for reading and writing
    std::string groupToJoin;          // when not permitted: the group that may use the device
    std::vector<int> comNumbers;      // the COM numbers whose device this is
    std::string network;              // a device server's protocol ("raw TCP", "RFC 2217"); empty for a device
};

// Where to look. Tests point the roots at a tree of their own.
struct PortSurvey {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    std::string procRoot = "/proc";
    // The shares' conventional place (ShareLook::runDir).
    std::string shareDir = "/run/merovin";
    // comDevices[i] is the device that COM(i+1) opens (PortMap's paths).
    std::vector<std::string> comDevices;
    // Whether this user may open the path for reading and writing; empty:
    // the system's own check (access(2) with the effective ids).
    std::function<bool(const std::string& path)> mayOpen;
};

// Every serial device with hardware behind it, in name order (ttyS2 before
// ttyS10), then devices that only a by-id link names, then the device servers
// that COM numbers name (tcp://HOST:PORT, rfc2217://HOST:PORT, unix:PATH; not
// contacted). No device is opened:
// opening an idle port raises its DTR and RTS, and the close that follows
// drops them, which resets some devices. Busy is therefore found out from the
// outside: a process whose open descriptors include the device (every process
// for root; only the user's own otherwise) or a lock on the device node in
// /proc/locks (flock, as this console and most serial programs take it;
// visible to every user). A port that /proc/consoles names is marked too: the
// kernel's messages go out on it, whoever opens it. A busy device's share is
// looked for as the link looks for it (FindShare: a socket is connected to,
// its listener checked, and closed again, nothing sent).
std::vector<SerialPortInfo> ListSerialPorts(const PortSurvey& survey);

// The machine's own list and how its settings file was read.
struct MachinePorts {
    std::vector<SerialPortInfo> ports;
    // TIniFile::LoadStatus: a settings file that is not read (a FIFO, too
    // large, another user's link) leaves only the default COM numbers.
    Status settings;
};

// The machine's own list, with the COM numbers that the settings file's
// [Ports] section (read into PortMap) gives.
MachinePorts ListMachinePorts(const std::string& settingsPath);

// One line per device: path, by-id name, driver, USB ids, the latency timer
// ("latency timer 16 ms", "latency timer 1 ms (low latency on)"), COM numbers, then
// whether it is free, busy (and by whom, and where its holder shares it) or
// not permitted (and which group to join). "no serial devices found" when
// the list is empty.
std::vector<std::string> PortListLines(const std::vector<SerialPortInfo>& ports);

// The processes that hold a device: "tio (pid 812), pid 90" (the pid alone
// where the program's name cannot be read).
std::string HoldersText(const std::vector<PortHolder>& holders);

// The plain status of one device, as the list line ends: "free", "busy: held
// by tio (pid 812)", "busy: held by merovin-cli (pid 4242); served, shared at
// /run/merovin/ttyUSB0.sock", "not permitted: join the group dialout (...)",
// each followed by "; system console ..." where the kernel writes to it.
std::string PortStatusText(const SerialPortInfo& port);

}  // namespace platform
