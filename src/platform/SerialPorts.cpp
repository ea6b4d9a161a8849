// Finding the serial devices: the ttys of sysfs that have a device behind
// them, their drivers and USB ids, the /dev/serial/by-id links and the COM
// numbers of the settings.
#include "platform/SerialPorts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/NetAddress.h"
#include "platform/ShareFinder.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// The first line of a sysfs attribute, empty when it cannot be read.
std::string Attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

std::string LinkName(const fs::path& link)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// Where a path finally leads, for telling whether two names are one device;
// the path itself when it cannot be followed.
std::string Resolved(const std::string& path)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The driver of the hardware. Since Linux 6.5 a UART's tty hangs below a
// "port" and a "ctrl" device of the serial-base bus, whose drivers say
// nothing; the real one (serial8250, serial, ...) is further up.
std::string DriverOf(fs::path device, const fs::path& devicesRoot)
{
    for (int depth = 0; depth < 4 && !device.empty(); ++depth) {
        if (LinkName(device / "subsystem") != "serial-base")
            return LinkName(device / "driver");
        if (device == devicesRoot)
            break;
        device = device.parent_path();
    }
    return {};
}

// The USB device above an interface or a USB-serial port: the first
// directory up the path that has idVendor and idProduct.
void ReadUsbIds(fs::path device, const fs::path& devicesRoot, SerialPortInfo& port)
{
    std::error_code ec;
    for (; !device.empty() && device != devicesRoot && device != device.root_path(); device = device.parent_path()) {
        if (fs::exists(device / "idVendor", ec) && fs::exists(device / "idProduct", ec)) {
            port.usbId = Attribute(device / "idVendor") + ":" + Attribute(device / "idProduct");
            port.serial = Attribute(device / "serial");
            return;
        }
    }
}

// The latency timer that a USB-serial driver (ftdi_sio) shows for its port;
// -1 when there is none.
int LatencyTimer(const fs::path& usbSerialPort)
{
    const std::string text = Attribute(usbSerialPort / "latency_timer");
    if (text.empty() || text.size() > 4
        || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stoi(text);
}

// ttyS2 before ttyS10: names compared by their stem, then by their number.
bool NameOrder(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
            --i;
        const std::string digits = s.substr(i);
        return std::make_pair(s.substr(0, i), digits.empty() ? -1L : std::stol(digits.substr(0, 9)));
    };
    return split(a) < split(b);
}

std::vector<SerialPortInfo> SysfsPorts(const PortSurvey& survey)
{
    const fs::path classDir = fs::path(survey.sysRoot) / "class" / "tty";
    const fs::path devicesRoot = fs::path(survey.sysRoot) / "devices";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(classDir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), NameOrder);

    std::vector<SerialPortInfo> ports;
    for (const std::string& name : names) {
        const fs::path tty = classDir / name;
        // Virtual consoles, ptmx and the like have no device.
        if (!fs::exists(tty / "device", ec))
            continue;
        // A UART port the kernel set up without finding a UART there (the
        // legacy ttyS1..ttyS3 of most PCs) says type 0.
        if (Attribute(tty / "type") == "0")
            continue;
        const fs::path device = fs::canonical(tty / "device", ec);
        if (ec)
            continue;
        SerialPortInfo port;
        port.path = (fs::path(survey.devRoot) / name).string();
        port.driver = DriverOf(device, devicesRoot);
        ReadUsbIds(device, devicesRoot, port);
        port.latencyTimerMs = LatencyTimer(fs::path(survey.sysRoot) / "bus" / "usb-serial" / "devices" / name);
        ports.push_back(std::move(port));
    }
    return ports;
}

// Gives each device its by-id name; a link to a device that sysfs did not
// show adds that device.
void AddByIdNames(const PortSurvey& survey, std::vector<SerialPortInfo>& ports)
{
    const fs::path byIdDir = fs::path(survey.devRoot) / "serial" / "by-id";
    std::vector<fs::path> links;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(byIdDir, ec))
        links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        const fs::path target = fs::read_symlink(link, ec);
        if (ec)
            continue;
        const std::string resolved = Resolved(link.string());
        auto same = [&](const SerialPortInfo& p) { return Resolved(p.path) == resolved; };
        auto it = std::find_if(ports.begin(), ports.end(), same);
        if (it == ports.end()) {
            SerialPortInfo port;
            port.path = (target.is_absolute() ? target : (byIdDir / target).lexically_normal()).string();
            ports.push_back(std::move(port));
            it = ports.end() - 1;
        }
        if (it->byId.empty())
            it->byId = link.filename().string();
    }
}

void AddComNumbers(const PortSurvey& survey, std::vector<SerialPortInfo>& ports)
{
    for (SerialPortInfo& port : ports) {
        const std::string resolved = Resolved(port.path);
        for (size_t i = 0; i < survey.comDevices.size(); ++i)
            if (Resolved(survey.comDevices[i]) == resolved)
                port.comNumbers.push_back(int(i) + 1);
    }
}

// The device servers that COM numbers name, one entry per text. Nothing is
// resolved or contacted: the list says only what the settings say.
void AddDeviceServers(const PortSurvey& survey, std::vector<SerialPortInfo>& ports)
{
    for (size_t i = 0; i < survey.comDevices.size(); ++i) {
        const std::string& text = survey.comDevices[i];
        if (!IsNetworkDeviceText(text))
            continue;
        auto it = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& p) { return p.path == text; });
        if (it == ports.end()) {
            SerialPortInfo port;
            port.path = text;
            const Result<NetTarget> target = ParseNetDeviceText(text);
            port.network = target ? NetProtocolName(target->protocol) : target.Reason();
            ports.push_back(std::move(port));
            it = ports.end() - 1;
        }
        it->comNumbers.push_back(int(i) + 1);
    }
}

bool MayReadAndWrite(const std::string& path)
{
    return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const PortSurvey& survey)
{
    std::vector<SerialPortInfo> ports = SysfsPorts(survey);
    AddByIdNames(survey, ports);
    AddComNumbers(survey, ports);

    std::vector<std::string> paths;
    for (const SerialPortInfo& port : ports)
        paths.push_back(port.path);
    const std::vector<PortUse> uses = FindPortUse(survey.procRoot, paths);
    for (size_t i = 0; i < ports.size(); ++i) {
        SerialPortInfo& port = ports[i];
        std::error_code ec;
        port.nodeExists = fs::exists(port.path, ec);
        if (!port.nodeExists)
            continue;
        port.holders = uses[i].holders;
        if (!port.holders.empty()) {
            const Result<FoundShare> share
                = FindShare(port.path, port.holders, {survey.procRoot, survey.shareDir, ShareLook{}.sharingProgram});
            if (share)
                port.share = share->path;
        }
        port.systemConsole = uses[i].systemConsole;
        port.permitted = survey.mayOpen ? survey.mayOpen(port.path) : MayReadAndWrite(port.path);
        if (!port.permitted)
            port.groupToJoin = GroupToJoin(port.path);
    }
    AddDeviceServers(survey, ports);
    return ports;
}

}  // namespace platform
