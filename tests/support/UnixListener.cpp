// A test's own listening Unix socket.
#include "UnixListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>

UnixListener::UnixListener(const std::string& path)
{
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // A path that fills sun_path is refused as well: copy adds no terminating zero, so the last
    // byte of the zeroed name must stay free for it.
    if (path.size() >= sizeof name.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    path.copy(name.sun_path, path.size());
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&name), sizeof name) != 0 || ::listen(fd_, 4) != 0)
        throw std::runtime_error("cannot listen at " + path);
}

UnixListener::~UnixListener() { CloseLeavingFile(); }

unsigned long UnixListener::Inode() const
{
    struct stat st { };
    return ::fstat(fd_, &st) == 0 ? (unsigned long)st.st_ino : 0;
}

int UnixListener::Accept(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both end here.
    if (::poll(&p, 1, timeoutMs) != 1)
        return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void UnixListener::CloseLeavingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // A later call, the destructor's included, then closes nothing, not even a descriptor that has
    // since been given the same number.
    fd_ = -1;
}
