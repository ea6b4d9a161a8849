// The COM ports that the port drivers list in the registry,
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: a volatile key that a
// driver writes when its port arrives and clears when it goes (a USB adapter
// pulled out). Nothing is opened.
#pragma once
#include <string>
#include <vector>

namespace platform::win {

struct RegisteredPort {
    std::string name;    // COM5
    std::string device;  // the driver's device: \Device\Serial4, \Device\VCP0, \Device\USBSER000
};

std::vector<RegisteredPort> RegisteredComPorts();

// Whether two port names are the same port: COM5, com5 and \\.\COM5 are.
bool SamePortName(const std::string& a, const std::string& b);

}  // namespace platform::win
