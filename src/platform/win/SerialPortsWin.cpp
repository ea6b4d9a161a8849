// The COM ports of Windows, as the port drivers list them under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (value: the driver's
// device, e.g. \Device\Serial0 or \Device\VCP0; data: its name, COM1). No
// port is opened. Who holds a port Windows does not tell (win/PortUseWin.cpp).
#include "platform/SerialPorts.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/win/WinText.h"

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

bool SamePort(const std::string& a, const std::string& b)
{
    const auto strip = [](const std::string& s) { return s.rfind("\\\\.\\", 0) == 0 ? s.substr(4) : s; };
    return _stricmp(strip(a).c_str(), strip(b).c_str()) == 0;
}

std::vector<SerialPortInfo> RegisteredPorts()
{
    std::vector<SerialPortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return ports;  // no port driver has registered a port
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = DWORD(std::size(name));
        wchar_t data[256] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r
            = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        SerialPortInfo port;
        port.path = win::Utf8(data, wcsnlen(data, dataBytes / sizeof(wchar_t)));
        port.driver = win::Utf8(name, nameLength);
        if (!port.path.empty())
            ports.push_back(port);
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const PortSurvey& survey)
{
    std::vector<SerialPortInfo> ports = RegisteredPorts();
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return NameOrder(a.path, b.path);
    });
    for (SerialPortInfo& port : ports)
        for (size_t i = 0; i < survey.comDevices.size(); ++i)
            if (SamePort(survey.comDevices[i], port.path))
                port.comNumbers.push_back(int(i) + 1);
    return ports;
}

MachinePorts ListMachinePorts(const std::string& settingsPath)
{
    const TIniFile settings(settingsPath);
    const Status read = settings.LoadStatus();
    LoadPortDevices(settings);
    PortSurvey survey;
    survey.comDevices = PortDevicePaths();
    return {ListSerialPorts(survey), read};
}

}  // namespace platform
