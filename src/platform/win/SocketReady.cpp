// select() on one socket.
#include "platform/win/SocketReady.h"

namespace platform::win {

bool SocketReady(SOCKET s, Readiness wanted, uint32_t us)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    // Winsock reports a refused connect in this set, not the writable one; without it the failure
    // would pass for a timeout.
    FD_SET(s, &failed);
    const bool writing = wanted == Readiness::Writable;
    timeval span{long(us / 1000000u), long(us % 1000000u)};
    return select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, &failed, &span) > 0;
}

}  // namespace platform::win
