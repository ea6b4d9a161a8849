// COM N of Windows: the port the system itself calls COMN.
#include "platform/PortMap.h"

namespace platform {

std::string DefaultPortDevice(int comNumber) { return "COM" + std::to_string(comNumber); }

}  // namespace platform
