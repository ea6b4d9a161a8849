// Reaching a device server on Windows (Winsock): the lookup's thread ends by
// setting an event the waits watch (win/Waitables), and a non-blocking
// connect is awaited with select(), window events handled between (the
// name's lookup and the addresses' turns are NetConnectLookup.cpp's). A Unix
// socket (unix:PATH, a line that serve shares) has no counterpart here: serve
// is not in this build.
#include "platform/NetConnect.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>

#include "platform/Events.h"
#include "platform/Ticks.h"
#include "platform/win/SocketReady.h"
#include "platform/win/Waitables.h"
#include "platform/win/WinText.h"

namespace platform {
namespace {

// Winsock once for the program; it stays for the program's life.
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

namespace connect_detail {
namespace {

// A manual-reset event, known to the platform's waits by its number.
class EventWake final : public LookupWake {
public:
    explicit EventWake(HANDLE event)
        : event_(event)
        , number_(win::AddWaitable(
              [event](uint32_t us) { return WaitForSingleObject(event, (us + 999) / 1000) == WAIT_OBJECT_0; }))
    {
    }
    // Only the waiting side waits on the number, and it holds the lookup
    // (and with it this) while it waits.
    ~EventWake() override
    {
        win::RemoveWaitable(number_);
        CloseHandle(event_);
    }
    void Raise() override { SetEvent(event_); }
    int Waitable() const override { return number_; }

private:
    HANDLE event_;
    int number_;
};

Failure ConnectFailure(int err, uint32_t boundMs)
{
    return {err == WSAETIMEDOUT ? "no answer within " + Seconds(boundMs) : SocketReason(err), err};
}

}  // namespace

Result<std::unique_ptr<LookupWake>> MakeLookupWake()
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        const DWORD code = GetLastError();
        return Failure{win::SystemErrorText(code), int(code)};
    }
    return std::unique_ptr<LookupWake>(std::make_unique<EventWake>(event));
}

// The codes Winsock gives a name asked as a numeric address.
bool IsName(int rc) { return rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA || rc == WSAEINVAL; }

std::string LookupReason(int rc)
{
    switch (rc) {
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        return "name not found";
    case WSATRY_AGAIN:
        return "the name server did not answer (try again later)";
    default:
        return "name lookup failed (" + win::SystemErrorText(DWORD(rc)) + ")";
    }
}

Result<int> ConnectOne(const addrinfo& address, uint32_t boundMs)
{
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET)
        return ConnectFailure(WSAGetLastError(), boundMs);
    SetHandleInformation(HANDLE(s), HANDLE_FLAG_INHERIT, 0);  // as close-on-exec
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    if (connect(s, address.ai_addr, int(address.ai_addrlen)) == 0)
        return int(s);
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
        closesocket(s);
        return ConnectFailure(err, boundMs);
    }
    if (!WaitWritable(int(s), boundMs)) {
        closesocket(s);
        return ConnectFailure(WSAETIMEDOUT, boundMs);
    }
    int len = sizeof err;
    err = 0;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        err = WSAGetLastError();
    if (err != 0) {
        closesocket(s);
        return ConnectFailure(err, boundMs);
    }
    return int(s);
}

}  // namespace connect_detail

std::string SocketReason(int err)
{
    switch (err) {
    case WSAECONNREFUSED:
        return "connection refused";
    case WSAEHOSTUNREACH:
        return "no route to host";
    case WSAENETUNREACH:
        return "network unreachable";
    case WSAECONNRESET:
        return "connection reset by the server";
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
        return "connection closed by the server";
    default:
        return win::SystemErrorText(DWORD(err));
    }
}

// On Windows the socket itself is watched: there is no descriptor to make.
int WritableWatch(int fd) { return fd; }

bool WaitWritable(int watch, uint32_t ms)
{
    const SOCKET s = SOCKET(unsigned(watch));
    const uint32_t start = GetTickCount();
    for (;;) {
        if (win::SocketReady(s, win::Readiness::Writable, 0))
            return true;
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return false;
        // Window events between short looks: select() knows no other waits.
        const uint32_t step = std::min<uint32_t>(ms - elapsed, 5);
        if (win::SocketReady(s, win::Readiness::Writable, step * 1000u))
            return true;
        ProcessPendingEvents();
    }
}

Result<int> ConnectToServer(const NetTarget& target, const NetBounds& bounds)
{
    if (target.protocol == NetProtocol::Unix)
        return Failure{"a shared line's socket (unix:) is not available on Windows"};
    if (!StartWinsock())
        return Failure{"Winsock did not start"};
    const Result<int> connected = connect_detail::ConnectByName(target, bounds);
    if (!connected)
        return connected;
    const BOOL on = TRUE;
    setsockopt(SOCKET(unsigned(*connected)), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return connected;
}

Result<int> SocketPeerPid(int) { return Failure{"a socket's peer process is not known on Windows"}; }

}  // namespace platform
