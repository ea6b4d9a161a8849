// The socket of a device server's port on Windows (Winsock): connected by
// win/NetConnectWin.cpp, read and written without blocking, waited for with
// select() through the platform's waits (win/Waitables), and by an event
// loop on the event WSAEventSelect sets for it.
#include "platform/NetDevice.h"

#include <winsock2.h>
#include <windows.h>

#include <memory>

#include "platform/win/SocketReady.h"
#include "platform/win/Waitables.h"

namespace platform {
namespace {

SOCKET Sock(int socket) { return SOCKET(unsigned(socket)); }

// Whether the server closed the connection (or it broke): the socket reads
// as readable, and a peek finds the end instead of a byte.
bool Ended(SOCKET s)
{
    char b;
    const int n = recv(s, &b, 1, MSG_PEEK);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

// The event an event loop waits on: set while a byte or the end of the
// connection waits. Selecting the events again sets it at once for what
// waits already; the socket is non-blocking anyway.
struct InputEvent {
    WSAEVENT event = WSACreateEvent();
    ~InputEvent()
    {
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
    }
    void* Arm(SOCKET s)
    {
        if (event == WSA_INVALID_EVENT)
            return nullptr;
        WSAResetEvent(event);
        if (WSAEventSelect(s, event, FD_READ | FD_CLOSE) != 0)
            WSASetEvent(event);  // the reader finds out what failed
        return event;
    }
};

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
    const Result<int> connected = Connect(path);
    if (!connected)
        return connected.AsStatus();
    const SOCKET s = Sock(*connected);
    // Waiting for input: a byte, or the end of the connection, which is not
    // input: the wait then sleeps its time (as a hung-up descriptor on POSIX).
    auto input = std::make_shared<InputEvent>();
    WaitNumber = win::AddWaitable(
        [s](uint32_t us) {
            if (!win::SocketReady(s, win::Readiness::Readable, us))
                return false;
            if (!Ended(s))
                return true;
            win::SleepMicros(us);
            return false;
        },
        [s, input] { return input->Arm(s); });
    Begin(*connected);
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
    return win::SocketReady(Sock(Socket), win::Readiness::Readable, 0) && Ended(Sock(Socket));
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
