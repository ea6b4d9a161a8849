// The port drivers' list of COM ports, read from the registry.
#include "platform/win/SerialComm.h"

#include <windows.h>

#include <cstring>

#include "platform/win/WinText.h"

namespace platform::win {

// Walks the registry key's values by index, taking the driver's device from each value's name and
// the port from its data; SamePortName compares port names without regard to case or device
// prefix.
std::vector<RegisteredPort> RegisteredComPorts()
{
    std::vector<RegisteredPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return ports;  // no port driver has registered a port
    for (DWORD i = 0;; ++i) {
        wchar_t device[256];
        DWORD deviceLength = DWORD(std::size(device));
        wchar_t name[256] = {};
        // One wchar_t is held back, so the zeroed array's last element stays a terminator.
        DWORD nameBytes = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r
            = RegEnumValueW(key, i, device, &deviceLength, nullptr, &type, reinterpret_cast<BYTE*>(name), &nameBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // The data's size may count its terminator: COM5 with it is 10 bytes, 5 units, and wcsnlen
        // stops at 4.
        RegisteredPort port{Utf8(name, wcsnlen(name, nameBytes / sizeof(wchar_t))), Utf8(device, deviceLength)};
        if (!port.name.empty())
            ports.push_back(port);
    }
    RegCloseKey(key);
    return ports;
}

bool SamePortName(const std::string& a, const std::string& b)
{
    const auto strip = [](const std::string& s) { return s.rfind("\\\\.\\", 0) == 0 ? s.substr(4) : s; };
    return _stricmp(strip(a).c_str(), strip(b).c_str()) == 0;
}

}  // namespace platform::win
