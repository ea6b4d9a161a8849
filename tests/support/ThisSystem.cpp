// What a test asks of a POSIX system.
#include "ThisSystem.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace this_system {

void SetEnvironment(const char* name, const char* value)
{
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

std::string DeviceNotAFile() { return "/dev/full"; }

std::string MissingDirectoryReason() { return std::strerror(ENOENT); }

std::string MakePrivateDirectory(const std::string& prefix)
{
    // mkdtemp replaces the six X's in place, so pattern has to be writable and afterwards holds
    // the name made.
    std::string pattern = prefix + "XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

bool InputWaits(int handle, int ms)
{
    // Zero or less skips the wait; poll would take a negative time as forever.
    if (ms > 0) {
        pollfd p{handle, POLLIN, 0};
        ::poll(&p, 1, ms);
    }
    int waiting = 0;
    // A hang-up wakes poll too, so the byte count decides.
    return ::ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace this_system
