// Reaching a device server or a shared line on POSIX: the lookup's wake-up an
// eventfd, a non-blocking connect awaited on an epoll descriptor through the
// event hook, and a Unix socket (the name's lookup and the addresses' turns
// are NetConnectLookup.cpp's, the same on every system).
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

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace platform {
namespace connect_detail {
namespace {

// An eventfd, written once.
class EventFdWake final : public LookupWake {
public:
    explicit EventFdWake(int fd)
        : fd_(fd)
    {
    }
    ~EventFdWake() override { close(fd_); }
    void Raise() override
    {
        const uint64_t one = 1;
        (void)!write(fd_, &one, sizeof one);
    }
    int Waitable() const override { return fd_; }

private:
    int fd_;
};

// A failure of one connection attempt, its reason as ConnectToServer says it.
Failure ConnectFailure(int err, uint32_t boundMs)
{
    return {err == ETIMEDOUT ? "no answer within " + Seconds(boundMs) : SocketReason(err), err};
}

}  // namespace

Result<std::unique_ptr<LookupWake>> MakeLookupWake()
{
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return Failure{std::strerror(errno), errno};
    return std::unique_ptr<LookupWake>(std::make_unique<EventFdWake>(fd));
}

bool IsName(int rc) { return rc == EAI_NONAME; }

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

}  // namespace connect_detail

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
        return connect_detail::ConnectOne(address, bounds.connectMs);
    }
    const Result<int> connected = connect_detail::ConnectByName(target, bounds);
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
