// The COM ports of Windows, as the port drivers list them under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (value: the driver's
// device, e.g. \Device\Serial0 or \Device\VCP0; data: its name, COM1). No
// port is opened. Who holds a port Windows does not tell (win/PortUseWin.cpp).
#include "platform/SerialPorts.h"

#include <windows.h>

#include <algorithm>

#include "platform/win/SerialComm.h"

namespace platform {
namespace {

// COM2 before COM10.
bool NameOrder(const std::string& a, const std::string& b)
{
    const size_t da = a.find_first_of("0123456789");
    const size_t db = b.find_first_of("0123456789");
    if (a.substr(0, da) != b.substr(0, db) || da == std::string::npos || db == std::string::npos)
        return a < b;
    const std::string na = a.substr(da), nb = b.substr(db);
    return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const PortSurvey& survey)
{
    std::vector<SerialPortInfo> ports;
    for (const win::RegisteredPort& registered : win::RegisteredComPorts()) {
        SerialPortInfo port;
        port.path = registered.name;
        port.driver = registered.device;
        ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return NameOrder(a.path, b.path);
    });
    for (SerialPortInfo& port : ports)
        for (size_t i = 0; i < survey.comDevices.size(); ++i)
            if (win::SamePortName(survey.comDevices[i], port.path))
                port.comNumbers.push_back(int(i) + 1);
    return ports;
}

}  // namespace platform
