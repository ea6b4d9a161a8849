/*
 * Keeps a table of device paths by COM number and answers which device a number opens. An empty
 * entry means the system's default, so lookups, loading from the settings and clearing all work on
 * that one table. The console check also reads it, to tell a device chosen by name from a default
 * one.
 */
#include "platform/PortMap.h"

#include <array>

#include "platform/IniFile.h"
#include "platform/PortUse.h"

namespace platform {
namespace {
std::array<std::string, PortCount + 1> mapped;  // index 1..8
}

std::string PortDevicePath(int comNumber)
{
    if (comNumber >= 1 && comNumber <= PortCount && !mapped[comNumber].empty())
        return mapped[comNumber];
    return DefaultPortDevice(comNumber);
}

void SetPortDevice(int comNumber, const std::string& path)
{
    if (comNumber >= 1 && comNumber <= PortCount)
        mapped[comNumber] = path;
}

void ClearPortDevices()
{
    for (auto& p : mapped)
        p.clear();
}

void LoadPortDevices(const TIniFile& settings)
{
    for (int n = 1; n <= PortCount; ++n) {
        const std::string key = "COM" + std::to_string(n);
        // A number without a key keeps the entry it had; loading does not reset it.
        if (settings.ValueExists("Ports", key))
            SetPortDevice(n, settings.ReadString("Ports", key, ""));
    }
}

Status MayOpenPort(int comNumber, const std::string& procRoot)
{
    const bool named = comNumber >= 1 && comNumber <= PortCount && !mapped[comNumber].empty();
    const std::string path = PortDevicePath(comNumber);
    // The mapping counts, not the path: COM1 mapped to /dev/ttyS0 passes even when that is the
    // console, while an unmapped COM1, which gives the same path, is refused.
    if (named || !IsSystemConsole(procRoot, path))
        return {};
    const std::string com = "COM" + std::to_string(comNumber);
    return Failure{com + ": " + path + " is the machine's console (" + procRoot
        + "/consoles names it; the kernel writes its messages there), so it is not opened by default; if the board "
          "is on it, write "
        + com + "=" + path + " in the settings file's [Ports] section"};
}

std::vector<std::string> PortDevicePaths()
{
    std::vector<std::string> paths;
    for (int n = 1; n <= PortCount; ++n)
        paths.push_back(PortDevicePath(n));
    return paths;
}

}  // namespace platform
