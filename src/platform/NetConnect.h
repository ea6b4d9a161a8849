// Reaching a device server: its name resolved and a TCP connection made,
// each bounded in time, with window events handled while either waits.
//
// A numeric address is read without asking anyone. A name is looked up in a
// short-lived thread of its own (getaddrinfo blocks and cannot be given a
// time-out); the waiting side sleeps on an eventfd that the thread signals,
// through the event hook, so the window stays alive. When the bound passes
// first the lookup is abandoned: the thread finishes on its own and its
// result is thrown away. The connection is made on a non-blocking socket; an
// epoll descriptor that turns readable when the socket turns writable lets
// the same hook wait for it. Nothing listens and no other name is looked up.
// A Unix socket (unix:PATH) needs no lookup and connects at once or fails.
// On Windows (win/NetConnectWin.cpp) the same with Winsock: the lookup's end
// sets an event, the connect is awaited with select(), a socket is a SOCKET
// in an int, and there is no unix:.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NetAddress.h"
#include "platform/Result.h"

struct addrinfo;  // <netdb.h>, or Winsock's <ws2tcpip.h>

namespace platform {

struct NetBounds {
    uint32_t resolveMs = 3000;
    uint32_t connectMs = 3000;  // for each address the name gives
};

// A connected, non-blocking TCP socket (close-on-exec, Nagle off), or a
// Unix stream socket for unix:PATH, or a failure with a plain reason: "name
// not found", "connection refused", "no route to host", "no answer within
// 3 s" ...
Result<int> ConnectToServer(const NetTarget& target, const NetBounds& bounds);

// The process at the other end of a connected Unix socket, as the kernel
// recorded it when that end listened (SO_PEERCRED); a failure when the
// socket is of another family or the kernel does not say.
Result<int> SocketPeerPid(int fd);

// An epoll descriptor that is readable while `fd` is writable (-1 on failure).
int WritableWatch(int fd);

// Waits, handling window events, until `watch` (see WritableWatch) is
// readable or ms have passed; true when it turned readable.
bool WaitWritable(int watch, uint32_t ms);

// The plain reason for a socket's errno value.
std::string SocketReason(int err);

// The steps of ConnectToServer that are the same on every system
// (NetConnectLookup.cpp), and what each system's back end gives them.
namespace connect_detail {

// Raised once by the lookup's thread when it ends; the waiting side waits on
// it through WaitForInputOrEvents: an eventfd on POSIX, an event known to the
// waits by its number (win/Waitables) on Windows.
class LookupWake {
public:
    virtual ~LookupWake() = default;
    virtual void Raise() = 0;
    virtual int Waitable() const = 0;
};

// The target's host resolved, a numeric address at once and a name in a
// thread of its own within bounds.resolveMs, and its addresses tried in the
// resolver's order until one connects; else the reason of the last one tried.
Result<int> ConnectByName(const NetTarget& target, const NetBounds& bounds);
// A bound as a failure names it: "3 s", whole seconds rounded up.
std::string Seconds(uint32_t ms);

// Each system's own (NetConnect.cpp, win/NetConnectWin.cpp):
Result<std::unique_ptr<LookupWake>> MakeLookupWake();
// Whether getaddrinfo's code, for a host asked as a numeric address, says
// that it is a name to look up instead.
bool IsName(int rc);
// The plain reason for getaddrinfo's code.
std::string LookupReason(int rc);
// One connection attempt to one address: the connected socket, or why not
// ("no answer within 3 s" when the bound passed).
Result<int> ConnectOne(const addrinfo& address, uint32_t boundMs);

}  // namespace connect_detail

}  // namespace platform
