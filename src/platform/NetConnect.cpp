// Name resolution in a short-lived thread and a non-blocking connect, both
// awaited through the event hook and bounded in time.
#include "platform/NetConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace platform {
namespace {

// What the lookup thread hands back; shared, so that an abandoned lookup
// frees it when its thread ends.
struct Lookup {
    std::mutex lock;
    bool done = false;
    int rc = EAI_SYSTEM;
    addrinfo* result = nullptr;
    int signal = -1;  // eventfd, written once when done
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
        if (signal >= 0)
            close(signal);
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
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return "name not found";
    case EAI_AGAIN:
        return "the name server did not answer (try again later)";
    case EAI_FAMILY:
    case EAI_ADDRFAMILY:
        return "name has no address this machine can reach";
    default:
        return std::string("name lookup failed (") + gai_strerror(rc) + ")";
    }
}

std::string Seconds(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// The addresses of the host (never nullptr), the caller's to free.
Result<addrinfo*> Resolve(const NetTarget& target, uint32_t boundMs)
{
    // A numeric address is read here and now; only a name needs the resolver.
    const addrinfo numeric = Hints(AI_NUMERICHOST);
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(target.host.c_str(), target.port.c_str(), &numeric, &result);
    if (rc == 0)
        return result;
    if (rc != EAI_NONAME)
        return Failure{LookupReason(rc)};

    auto lookup = std::make_shared<Lookup>();
    lookup->signal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (lookup->signal < 0)
        return Failure{"name lookup failed (" + std::string(std::strerror(errno)) + ")"};
    try {
        std::thread([lookup, host = target.host, port = target.port] {
            const addrinfo hints = Hints(AI_ADDRCONFIG);
            addrinfo* found = nullptr;
            const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->rc = code;
            lookup->result = found;
            lookup->done = true;
            const uint64_t one = 1;
            (void)!write(lookup->signal, &one, sizeof one);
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
        WaitForInputOrEvents(lookup->signal, boundMs - elapsed);
    }
}

// A failure of one connection attempt, its reason as ConnectToServer says it.
Failure ConnectFailure(int err, uint32_t boundMs)
{
    return {err == ETIMEDOUT ? "no answer within " + Seconds(boundMs) : SocketReason(err), err};
}

// One connection attempt to one address: the socket, or the failure (error
// ETIMEDOUT when the bound passed).
Result<int> ConnectOne(const addrinfo& address, uint32_t boundMs)
{
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return ConnectFailure(errno, boundMs);
    // An interrupted connect goes on by itself (POSIX): asked again, it says
    // that it is under way (EALREADY) or done (EISCONN).
    int rc;
    do {
        rc = connect(fd, address.ai_addr, address.ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EISCONN)
        return fd;
    if (errno != EINPROGRESS && errno != EALREADY) {
        const int err = errno;
        close(fd);
        return ConnectFailure(err, boundMs);
    }
    const int watch = WritableWatch(fd);
    const bool ready = watch >= 0 && WaitWritable(watch, boundMs);
    if (watch >= 0)
        close(watch);
    int err = 0;
    socklen_t len = sizeof err;
    if (!ready)
        err = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        close(fd);
        return ConnectFailure(err, boundMs);
    }
    return fd;
}

}  // namespace

std::string SocketReason(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return "connection refused";
    case EHOSTUNREACH:
        return "no route to host";
    case ENETUNREACH:
        return "network unreachable";
    case ECONNRESET:
        return "connection reset by the server";
    case EPIPE:
        return "connection closed by the server";
    case EAGAIN:
        return "the server's queue of connections is full";
    default:
        return std::strerror(err);
    }
}

int WritableWatch(int fd)
{
    const int watch = epoll_create1(EPOLL_CLOEXEC);
    if (watch < 0)
        return -1;
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.fd = fd;
    if (epoll_ctl(watch, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(watch);
        return -1;
    }
    return watch;
}

bool WaitWritable(int watch, uint32_t ms)
{
    const uint32_t start = GetTickCount();
    for (;;) {
        epoll_event ev{};
        if (epoll_wait(watch, &ev, 1, 0) > 0)
            return true;
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return false;
        WaitForInputOrEvents(watch, ms - elapsed);
    }
}

Result<int> ConnectToServer(const NetTarget& target, const NetBounds& bounds)
{
    if (target.protocol == NetProtocol::Unix) {
        // A local socket answers at once: connected, refused, or its queue full (EAGAIN).
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        if (target.path.empty() || target.path.size() >= sizeof name.sun_path)
            return Failure{"not a socket's path", ENAMETOOLONG};
        target.path.copy(name.sun_path, target.path.size());
        addrinfo address{};
        address.ai_family = AF_UNIX;
        address.ai_socktype = SOCK_STREAM;
        address.ai_addr = reinterpret_cast<sockaddr*>(&name);
        address.ai_addrlen = socklen_t(offsetof(sockaddr_un, sun_path) + target.path.size() + 1);
        return ConnectOne(address, bounds.connectMs);
    }
    const Result<addrinfo*> addresses = Resolve(target, bounds.resolveMs);
    if (!addresses)
        return Failure{addresses.Reason()};
    // Every address the name gives, in the resolver's order; the reason
    // reported is that of the last one tried.
    Result<int> connected = Failure{"the name gives no address"};  // getaddrinfo gives at least one
    for (const addrinfo* a = *addresses; a && !connected; a = a->ai_next)
        connected = ConnectOne(*a, bounds.connectMs);
    freeaddrinfo(*addresses);
    if (!connected)
        return connected;
    // Frames are small and each is awaited: send each at once.
    const int on = 1;
    setsockopt(*connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connected;
}

Result<int> SocketPeerPid(int fd)
{
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return Failure{"the socket's peer is not known (" + SocketReason(errno) + ")", errno};
    if (peer.pid <= 0)
        return Failure{"the socket's peer is not known"};
    return int(peer.pid);
}

}  // namespace platform
