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
#include <string>

#include "platform/NetAddress.h"
#include "platform/Result.h"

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

}  // namespace platform
