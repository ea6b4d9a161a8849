// Which device each COM number opens. COM N is /dev/ttyS(N-1) unless the
// settings file maps it elsewhere (section [Ports], e.g. COM1=/dev/ttyUSB0).
#pragma once
#include <string>

namespace platform {

constexpr int PortCount = 8;

std::string PortDevicePath(int comNumber);
// An empty path restores the default device of that number.
void SetPortDevice(int comNumber, const std::string& path);
void ClearPortDevices();

}  // namespace platform
