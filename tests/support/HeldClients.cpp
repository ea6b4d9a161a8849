// Held connections on a shared line.
#include "HeldClients.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HttpClient.h"  // LoopbackConnect

int ConnectUnix(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    // The last byte is left out of the copy and the address was zeroed, so the path stays
    // terminated.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // close may change errno, and the caller is promised the reason connect failed.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

HeldClients::~HeldClients()
{
    for (const int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

HeldClients::HeldClients(HeldClients&& other) noexcept
    : fds_(std::move(other.fds_))
{
    other.fds_.clear();
}

// Takes over fd. A failed connection is kept as -1, which Connected() leaves out. The literal is
// in two parts because \x would take the following 0 as another hexadecimal digit.
void HeldClients::Add(int fd, bool stalled)
{
    // A frame to board 0 begun: its start byte and address.
    if (fd >= 0 && stalled)
        (void)::send(fd, "\x01" "0", 2, MSG_NOSIGNAL);
    fds_.push_back(fd);
}

HeldClients HeldClients::Unix(const std::string& path, int silent, int stalled)
{
    HeldClients held;
    // With 2 silent and 1 stalled, connections 0 and 1 say nothing and connection 2 sends the
    // begun frame.
    for (int i = 0; i < silent + stalled; ++i)
        held.Add(ConnectUnix(path), i >= silent);
    return held;
}

HeldClients HeldClients::Tcp(int port, const std::vector<std::string>& from, int silent, int stalled)
{
    HeldClients held;
    // The addresses wrap round: with two of them, the third connection uses the first again. The
    // list must not be empty when a connection is asked for.
    for (int i = 0; i < silent + stalled; ++i)
        held.Add(LoopbackConnect(port, from[size_t(i) % from.size()]), i >= silent);
    return held;
}

int HeldClients::Connected() const { return int(std::count_if(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; })); }
