// The socket of a device server's port or a shared line on POSIX: connected,
// read and written without blocking, its send queue counted (SIOCOUTQ).
#include "platform/NetDevice.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace platform {

std::string NetworkDeviceUnavailable(const std::string&) { return {}; }

// After an explicit Close this finds no socket and does nothing.
NetDevice::~NetDevice() { NetDevice::Close(); }

Status NetDevice::CheckPeer(int socket) const
{
    if (RequiredPeer <= 0 || Target.protocol != NetProtocol::Unix)
        return {};
    const Result<int> peer = SocketPeerPid(socket);
    if (!peer)
        return Failed(peer.Reason());
    if (*peer != RequiredPeer)
        return Failed("its listener is pid " + std::to_string(*peer) + ", not pid " + std::to_string(RequiredPeer)
            + ", which holds the port");
    return {};
}

Status NetDevice::Open(const std::string& path)
{
    const Result<int> connected = Connect(path);
    if (!connected)
        return connected.AsStatus();
    // The descriptor is not yet in Socket, so Close would not release it; when the check fails it
    // has to be closed here, before Begin takes it over.
    if (const Status peer = CheckPeer(*connected); !peer) {
        close(*connected);
        return peer;
    }
    Writable = WritableWatch(*connected);
    Begin(*connected);
    return {};
}

bool NetDevice::Close()
{
    if (Socket < 0)
        return false;
    if (Writable >= 0)
        close(Writable);
    close(Socket);
    Socket = Writable = -1;
    AheadPos = AheadEnd = 0;
    return true;
}

bool NetDevice::HungUp() const
{
    if (Socket < 0)
        return false;
    if (Lost)
        return true;
    pollfd p{Socket, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    // The server closed its side: gone once nothing of what it sent is left.
    uint8_t b;
    // Peeking leaves the byte for Receive. recv gives 0 here only at the end of the stream: with 5
    // unread bytes it returns 1, and the device still counts as connected.
    return (p.revents & POLLRDHUP) && recv(Socket, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

long NetDevice::Receive(uint8_t* into, size_t max)
{
    ssize_t n;
    do {
        n = recv(Socket, into, max, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // End of stream (0) becomes -1 and an empty socket (EAGAIN) becomes 0, since ReadAhead takes a
    // negative count as a lost connection.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return -1;
    return n < 0 ? 0 : long(n);
}

long NetDevice::SendSome(const uint8_t* data, size_t count)
{
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. A short count is normal: SendRaw goes on from there.
        n = send(Socket, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return long(n);
}

bool NetDevice::AwaitWritable(uint32_t ms) { return Writable >= 0 && WaitWritable(Writable, ms); }

bool NetDevice::ReadOutputQueue(uint32_t& count)
{
    count = 0;
    int n = 0;
    if (Socket < 0 || Lost || ioctl(Socket, SIOCOUTQ, &n) != 0)
        return false;
    count = uint32_t(n);
    return true;
}

}  // namespace platform
