#include "platform/PortMap.h"

#include <array>

namespace platform {
namespace {
std::array<std::string, PortCount + 1> mapped;  // index 1..8
}

std::string PortDevicePath(int comNumber)
{
    if (comNumber >= 1 && comNumber <= PortCount && !mapped[comNumber].empty())
        return mapped[comNumber];
    return "/dev/ttyS" + std::to_string(comNumber - 1);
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

}  // namespace platform
