// Reaching a device server on Windows (Winsock): a numeric address read at
// once, a name looked up in a short-lived thread whose end sets an event the
// waits watch (win/Waitables), and a non-blocking connect awaited with
// select(), window events handled between. A Unix socket (unix:PATH, a line
// that serve shares) has no counterpart here: serve is not in this build.
#include "platform/NetConnect.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Events.h"
#include "platform/Ticks.h"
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

struct Lookup {
    std::mutex lock;
    bool done = false;
    int rc = WSANO_RECOVERY;
    addrinfo* result = nullptr;
    HANDLE signal = nullptr;  // set once when done
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
        if (signal)
            CloseHandle(signal);
    }
};

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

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

std::string Seconds(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

Result<addrinfo*> Resolve(const NetTarget& target, uint32_t boundMs)
{
    const addrinfo numeric = Hints(AI_NUMERICHOST);
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(target.host.c_str(), target.port.c_str(), &numeric, &result);
    if (rc == 0)
        return result;
    if (rc != WSAHOST_NOT_FOUND && rc != WSANO_DATA && rc != WSAEINVAL)
        return Failure{LookupReason(rc)};

    auto lookup = std::make_shared<Lookup>();
    lookup->signal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!lookup->signal)
        return Failure{"name lookup failed (" + win::SystemErrorText(GetLastError()) + ")"};
    try {
        std::thread([lookup, host = target.host, port = target.port] {
            const addrinfo hints = Hints(AI_ADDRCONFIG);
            addrinfo* found = nullptr;
            const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->rc = code;
            lookup->result = found;
            lookup->done = true;
            SetEvent(lookup->signal);
        }).detach();
    } catch (const std::system_error&) {
        return Failure{"name lookup failed (no thread for it)"};
    }
    // The wait holds the lookup too, so its event outlives any wait on it.
    const int number = win::AddWaitable([lookup](uint32_t us) {
        return WaitForSingleObject(lookup->signal, (us + 999) / 1000) == WAIT_OBJECT_0;
    });
    struct Unregister {
        int number;
        ~Unregister() { win::RemoveWaitable(number); }
    } unregister{number};

    const uint32_t start = GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lookup->lock);
            if (lookup->done) {
                if (lookup->rc != 0)
                    return Failure{LookupReason(lookup->rc)};
                addrinfo* found = lookup->result;
                lookup->result = nullptr;
                return found;
            }
        }
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= boundMs)
            return Failure{"name not resolved within " + Seconds(boundMs)};
        WaitForInputOrEvents(number, boundMs - elapsed);
    }
}

Failure ConnectFailure(int err, uint32_t boundMs)
{
    return {err == WSAETIMEDOUT ? "no answer within " + Seconds(boundMs) : SocketReason(err), err};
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

// Whether the socket is writable (or its connect failed) within us.
bool SelectWritable(SOCKET s, uint32_t us)
{
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval span{long(us / 1000000u), long(us % 1000000u)};
    return select(0, nullptr, &writable, &failed, &span) > 0;
}

}  // namespace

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
        if (SelectWritable(s, 0))
            return true;
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return false;
        // Window events between short looks: select() knows no other waits.
        const uint32_t step = std::min<uint32_t>(ms - elapsed, 5);
        if (SelectWritable(s, step * 1000u))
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
    const Result<addrinfo*> addresses = Resolve(target, bounds.resolveMs);
    if (!addresses)
        return Failure{addresses.Reason()};
    Result<int> connected = Failure{"the name gives no address"};
    for (const addrinfo* a = *addresses; a && !connected; a = a->ai_next)
        connected = ConnectOne(*a, bounds.connectMs);
    freeaddrinfo(*addresses);
    if (!connected)
        return connected;
    const BOOL on = TRUE;
    setsockopt(SOCKET(unsigned(*connected)), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return connected;
}

Result<int> SocketPeerPid(int) { return Failure{"a socket's peer process is not known on Windows"}; }

}  // namespace platform
