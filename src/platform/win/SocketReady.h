// Whether a Winsock socket is ready, by select(): the one look at a socket
// that the Windows back end's connect and device waits take.
#pragma once
#include <winsock2.h>

#include <cstdint>

namespace platform::win {

enum class Readiness { Readable, Writable };

// True when within us microseconds the socket is as wanted (bytes to read,
// room for bytes to send) or has failed (a refused connect, a broken
// connection): the caller's next call on it finds out which.
bool SocketReady(SOCKET s, Readiness wanted, uint32_t us);

}  // namespace platform::win
