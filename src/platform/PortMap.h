// Which device each COM number opens. COM N is the system's own port of that
// number (Linux: /dev/ttyS(N-1); Windows: COMN) unless the settings file maps
// it elsewhere (section [Ports], e.g. COM1=/dev/ttyUSB0, or on Windows COM1=COM5).
#pragma once
#include <string>
#include <vector>

#include "platform/Result.h"

class TIniFile;

namespace platform {

constexpr int PortCount = 8;

std::string PortDevicePath(int comNumber);
// The system's own port of that number (PortDefault.cpp, win/PortDefaultWin.cpp).
std::string DefaultPortDevice(int comNumber);
// An empty path restores the default device of that number.
void SetPortDevice(int comNumber, const std::string& path);
void ClearPortDevices();
// Takes the devices that the settings file's section [Ports] names
// (COM1=... to COM8=...); the program only reads that section.
void LoadPortDevices(const TIniFile& settings);
// Done when COM comNumber's device may be opened; otherwise failed, saying
// why not and what to write in [Ports]. The machine's own console
// (procRoot/consoles names it: the kernel writes its messages there) is
// opened only when the settings map the COM number to a device by name,
// never by default.
Status MayOpenPort(int comNumber, const std::string& procRoot = "/proc");

// The device of every COM number, COM1 first.
std::vector<std::string> PortDevicePaths();

}  // namespace platform
