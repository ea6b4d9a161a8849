// Device servers (tcp://, rfc2217://, unix:) in the Windows build: not
// ported yet (its sockets would be Winsock's). The program refuses such a
// port before it opens anything (NetworkDevicesUnavailable); a NetDevice that
// is opened all the same fails with the same words, and is never open.
#include "platform/NetDevice.h"

namespace platform {

std::string NetworkDevicesUnavailable()
{
    return "serial device servers (tcp://, rfc2217://, unix:) are not available on Windows yet";
}

NetDevice::~NetDevice() = default;

Status NetDevice::Open(const std::string& path) { return Failure{path + ": " + NetworkDevicesUnavailable()}; }
Status NetDevice::ApplyLine(const SerialLine&) { return Failure{Text + ": not open"}; }
bool NetDevice::PurgeInput() { return false; }
bool NetDevice::ReadQueues(SerialQueues& queues)
{
    queues = SerialQueues{};
    return false;
}
bool NetDevice::ReadInputQueue(uint32_t& count)
{
    count = 0;
    return false;
}
bool NetDevice::ReadOutputQueue(uint32_t& count)
{
    count = 0;
    return false;
}
bool NetDevice::WriteBlock(const uint8_t*, size_t, size_t& taken)
{
    taken = 0;
    return false;
}
bool NetDevice::ReadByte(uint8_t&) { return false; }
bool NetDevice::Close() { return false; }
bool NetDevice::HungUp() const { return false; }

}  // namespace platform
