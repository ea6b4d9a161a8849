// The machine's own port list, the same on every system: the COM numbers
// are those the settings file's [Ports] section gives (PortMap).
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/SerialPorts.h"

namespace platform {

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
