// A device server's name resolved and its addresses tried, the same on every
// system: getaddrinfo is one call on both (Winsock took POSIX's), only its
// header differs. What the systems do differently (the lookup's wake-up, the
// resolver's codes, one connection attempt) is each back end's own
// (NetConnect.cpp, win/NetConnectWin.cpp).
#include "platform/NetConnect.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace platform::connect_detail {
namespace {

// What the lookup thread hands back; shared, so that an abandoned lookup
// frees it when its thread ends.
struct Lookup {
    std::mutex lock;
    bool done = false;
    int rc = 0;
    addrinfo* result = nullptr;
    std::unique_ptr<LookupWake> wake;
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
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

// The addresses of the host (never nullptr), the caller's to free.
Result<addrinfo*> Resolve(const NetTarget& target, uint32_t boundMs)
{
    // A numeric address is read here and now; only a name needs the resolver.
    const addrinfo numeric = Hints(AI_NUMERICHOST);
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(target.host.c_str(), target.port.c_str(), &numeric, &result);
    if (rc == 0)
        return result;
    if (!IsName(rc))
        return Failure{LookupReason(rc)};

    // getaddrinfo blocks and takes no time-out: the lookup runs in a thread
    // of its own, which is left to finish alone when the bound passes first.
    auto lookup = std::make_shared<Lookup>();
    Result<std::unique_ptr<LookupWake>> wake = MakeLookupWake();
    if (!wake)
        return Failure{"name lookup failed (" + wake.Reason() + ")"};
    lookup->wake = std::move(*wake);
    try {
        std::thread([lookup, host = target.host, port = target.port] {
            const addrinfo hints = Hints(AI_ADDRCONFIG);
            addrinfo* found = nullptr;
            const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->rc = code;
            lookup->result = found;
            lookup->done = true;
            lookup->wake->Raise();
        }).detach();
    } catch (const std::system_error&) {
        return Failure{"name lookup failed (no thread for it)"};
    }

    const uint32_t start = GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lookup->lock);
            if (lookup->done) {
                if (lookup->rc != 0)
                    return Failure{LookupReason(lookup->rc)};
                addrinfo* found = lookup->result;
                lookup->result = nullptr;  // ours now
                return found;
            }
        }
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= boundMs)
            return Failure{"name not resolved within " + Seconds(boundMs)};
        WaitForInputOrEvents(lookup->wake->Waitable(), boundMs - elapsed);
    }
}

}  // namespace

std::string Seconds(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

Result<int> ConnectByName(const NetTarget& target, const NetBounds& bounds)
{
    const Result<addrinfo*> addresses = Resolve(target, bounds.resolveMs);
    if (!addresses)
        return Failure{addresses.Reason()};
    Result<int> connected = Failure{"the name gives no address"};  // getaddrinfo gives at least one
    for (const addrinfo* a = *addresses; a && !connected; a = a->ai_next)
        connected = ConnectOne(*a, bounds.connectMs);
    freeaddrinfo(*addresses);
    return connected;
}

}  // namespace platform::connect_detail
