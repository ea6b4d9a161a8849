// What the serial device's writes are held to, the same on every system:
// how long a write may wait for the device to take its bytes.
#include <climits>

#include "platform/SerialDevice.h"

namespace platform {

int SerialDevice::WriteWaitBoundMs(size_t count) const
{
    const uint64_t baud = Applied.BaudRate > 0 ? uint64_t(Applied.BaudRate) : 9600;
    const uint64_t bitsPerChar = Applied.DataBits
        ? 1u + Applied.DataBits + (Applied.Parity != SerialParity::None ? 1u : 0u) + (Applied.StopBits == 2 ? 2u : 1u)
        : 10u;
    // Twice the time the line needs for the bytes, and a second more.
    const uint64_t ms = 1000 + 2 * uint64_t(count) * bitsPerChar * 1000 / baud;
    return ms > uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

bool SerialDevice::WriteBlock(const uint8_t* data, size_t count, size_t& taken)
{
    return WriteBlockWithin(data, count, taken, -1);
}

}  // namespace platform
