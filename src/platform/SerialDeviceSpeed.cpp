// Arbitrary line speeds (56000, 128000, 256000 bit/s) through Linux's
// termios2 interface. <asm/termbits.h> defines its own struct termios, which
// clashes with the C library's <termios.h>, so this file includes only it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/SerialDevice.h"

namespace platform::serial_detail {
namespace {
bool Ioctl(int fd, unsigned long request, termios2* t)
{
    int r;
    do {
        r = ioctl(fd, request, t);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}
}  // namespace

bool SetArbitrarySpeed(int fd, uint32_t baud)
{
    termios2 t{};
    if (!Ioctl(fd, TCGETS2, &t))
        return false;
    // Both directions at the same speed given in bit/s, not as a speed code.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return Ioctl(fd, TCSETS2, &t);
}

bool GetSpeed(int fd, uint32_t& baud)
{
    termios2 t{};
    if (!Ioctl(fd, TCGETS2, &t))
        return false;
    baud = t.c_ospeed;
    return true;
}

}  // namespace platform::serial_detail
