// What a test asks of Windows.
#include <windows.h>

#include <cstdlib>
#include <random>

#include "ThisSystem.h"
#include "platform/win/Waitables.h"
#include "platform/win/WinText.h"

namespace this_system {

void SetEnvironment(const char* name, const char* value)
{
    // An empty value removes the variable.
    _putenv_s(name, value ? value : "");
}

std::string DeviceNotAFile() { return "NUL"; }

std::string MissingDirectoryReason() { return platform::win::SystemErrorText(ERROR_PATH_NOT_FOUND); }

// The user's own temporary directory is his alone; a directory made in it
// takes its access from it.
std::string MakePrivateDirectory(const std::string& prefix)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (int i = 0; i < 6; ++i)
            path += digits[random() % 36];
        if (CreateDirectoryW(platform::win::Wide(path).c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

bool InputWaits(int handle, int ms) { return platform::win::WaitOn(handle, uint32_t(ms) * 1000u); }

}  // namespace this_system
