// COM N of Linux: the Nth UART's device, as the window's settings have always meant it.
#include "platform/PortMap.h"

namespace platform {

std::string DefaultPortDevice(int comNumber) { return "/dev/ttyS" + std::to_string(comNumber - 1); }

}  // namespace platform
