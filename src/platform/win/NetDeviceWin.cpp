// The socket of a device server's port on Windows (Winsock): connected by
// win/NetConnectWin.cpp, read and written without blocking, waited for with
// select() through the platform's waits (win/Waitables).
#include "platform/NetDevice.h"

#include <winsock2.h>
#include <windows.h>

#include "platform/win/Waitables.h"

namespace platform {
namespace {

SOCKET Sock(int socket) { return SOCKET(unsigned(socket)); }

bool Select(SOCKET s, bool forWriting, uint32_t us)
{
    fd_set wanted, failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(s, &wanted);
    FD_SET(s, &failed);
    timeval span{long(us / 1000000u), long(us % 1000000u)};
    return select(0, forWriting ? nullptr : &wanted, forWriting ? &wanted : nullptr, &failed, &span) > 0;
}

// Whether the server closed the connection (or it broke): the socket reads
// as readable, and a peek finds the end instead of a byte.
bool Ended(SOCKET s)
{
    char b;
    const int n = recv(s, &b, 1, MSG_PEEK);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

}  // namespace

std::string NetworkDeviceUnavailable(const std::string& device)
{
    if (device.rfind("unix:", 0) == 0)
        return "a shared line's socket (unix:) is not available on Windows: serve, which shares a line, is not in this build";
    return {};
}

NetDevice::~NetDevice() { NetDevice::Close(); }

Status NetDevice::Open(const std::string& path)
{
    Close();
    Text = path;
    const Result<NetTarget> target = ParseNetDeviceText(path);
    if (!target)
        return Failed(target.Reason());
    Target = *target;
    const Result<int> connected = ConnectToServer(Target, Bounds);
    if (!connected)
        return Failed(connected.Reason());
    Socket = *connected;
    const SOCKET s = Sock(Socket);
    // Waiting for input: a byte, or the end of the connection, which is not
    // input: the wait then sleeps its time (as a hung-up descriptor on POSIX).
    WaitNumber = win::AddWaitable([s](uint32_t us) {
        if (!Select(s, false, us))
            return false;
        if (!Ended(s))
            return true;
        win::SleepMicros(us);
        return false;
    });
    Lost = false;
    Telnet = telnet::Decoder{};
    Reply.clear();
    AheadPos = AheadEnd = 0;
    return {};
}

bool NetDevice::Close()
{
    if (Socket < 0)
        return false;
    win::RemoveWaitable(WaitNumber);
    closesocket(Sock(Socket));
    Socket = WaitNumber = -1;
    AheadPos = AheadEnd = 0;
    return true;
}

bool NetDevice::HungUp() const
{
    if (Socket < 0)
        return false;
    if (Lost)
        return true;
    // Gone once the end is reached and nothing it sent is left.
    return Select(Sock(Socket), false, 0) && Ended(Sock(Socket));
}

long NetDevice::Receive(uint8_t* into, size_t max)
{
    const int n = recv(Sock(Socket), reinterpret_cast<char*>(into), int(max), 0);
    if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK))
        return -1;
    return n < 0 ? 0 : long(n);
}

long NetDevice::SendSome(const uint8_t* data, size_t count)
{
    const int n = send(Sock(Socket), reinterpret_cast<const char*>(data), int(count), 0);
    if (n < 0)
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return long(n);
}

bool NetDevice::AwaitWritable(uint32_t ms) { return WaitWritable(Socket, ms); }

// Winsock does not count the bytes the server has not acknowledged (Linux's
// SIOCOUTQ): what SendRaw handed over is all in the socket's buffer, and
// none is held back by this program.
bool NetDevice::ReadOutputQueue(uint32_t& count)
{
    count = 0;
    return Socket >= 0 && !Lost;
}

}  // namespace platform
