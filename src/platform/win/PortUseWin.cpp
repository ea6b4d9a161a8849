// Who uses a COM port, as far as Windows tells: it opens a port for one
// program at a time and names that program to no one (only the kernel's
// handle tables know it), so no holder is ever found; a port in use is
// reported by its open failing ("busy or refused"). Windows' console is no
// COM port, and no group grants a port.
#include "platform/PortUse.h"

namespace platform {

std::vector<PortUse> FindPortUse(const std::string&, const std::vector<std::string>& paths)
{
    return std::vector<PortUse>(paths.size());
}

bool IsSystemConsole(const std::string&, const std::string&) { return false; }

std::string GroupToJoin(const std::string&) { return {}; }

std::string JoinGroupCommand(const std::string&) { return {}; }

}  // namespace platform
