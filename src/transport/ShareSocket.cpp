// The shared line's listeners.
#include "transport/ShareSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr int Backlog = 16;

Failure Failed(const std::string& what, int err) { return {what + ": " + std::strerror(err), err}; }

// A sockaddr_un for path; false when the path does not fit.
bool UnixAddress(const std::string& path, sockaddr_un& a)
{
    a = {};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path, path.data(), path.size());
    return true;
}

// Whether a process listens on the Unix socket at `at` (a path, or a
// descriptor's /proc/self/fd/N): a connection is refused only where nobody
// does. `path` names it in a failure.
Result<bool> Listened(const std::string& at, const std::string& path)
{
    sockaddr_un a;
    if (!UnixAddress(at, a))
        return Failure{path + ": the path is too long for a socket", ENAMETOOLONG};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Failed(path, errno);
    const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const int err = errno;
    ::close(fd);
    if (r == 0 || err == EAGAIN)
        return true;
    if (err == ECONNREFUSED)
        return false;
    return Failed(path, err);
}

// Makes room at path: nothing there, or a stale socket (one nobody listens
// on, left by a serve that was killed) removed. The node is taken without
// following a link (O_PATH | O_NOFOLLOW), judged on that descriptor and
// connected to through it, and its name removed only while it still leads to
// that node: a link planted at the path is never followed, and what a writer
// of the directory swaps in meanwhile is not removed. A live socket or
// anything else is left alone, with the reason.
Status RemoveStale(const std::string& path)
{
    const int node = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (node < 0)
        return errno == ENOENT ? Status() : Status(Failed(path, errno));
    struct stat st;
    Status made;
    if (::fstat(node, &st) != 0) {
        made = Failed(path, errno);
    } else if (!S_ISSOCK(st.st_mode)) {
        made = Failure{path + " exists and is not a socket; it is left alone", EEXIST};
    } else if (const Result<bool> live = Listened("/proc/self/fd/" + std::to_string(node), path); !live) {
        made = live.AsStatus();
    } else if (*live) {
        made = Failure{path + " is a socket another process listens on (another serve shares there)", EADDRINUSE};
    } else {
        struct stat now;
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino
            && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            made = Failed(path, errno);
    }
    ::close(node);
    return made;
}

std::string UserName(uid_t uid)
{
    passwd pw;
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return pw.pw_name;
    return "uid " + std::to_string(uid);
}

std::string AddressText(const sockaddr_storage& a)
{
    char host[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, host, sizeof host);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, host, sizeof host);
    return host;
}

std::string HostText(const sockaddr_storage& a)
{
    if (a.ss_family == AF_INET)
        return AddressText(a) + ":" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port));
    return "[" + AddressText(a) + "]:" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port));
}

}  // namespace

ShareListener::ShareListener(int fd, std::string where, bool local, dev_t dev, ino_t ino)
    : fd_(fd)
    , where_(std::move(where))
    , local_(local)
    , dev_(dev)
    , ino_(ino)
{
}

ShareListener::~ShareListener()
{
    struct stat st;
    if (local_ && ::lstat(where_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(where_.c_str());
    ::close(fd_);
}

// The socket is bound at the path itself, so that the kernel's table of
// sockets (/proc/net/unix) names it where it is and a tool can find it among
// its holder's. It is made owner-only (umask 0177), and given the group and
// then mode 0660 through a descriptor of the node checked to be this
// process's socket, never through the name, which a writer of the directory
// could point elsewhere meanwhile.
Result<std::unique_ptr<ShareListener>> ShareListener::Local(const std::string& path, gid_t group)
{
    sockaddr_un a;
    if (!UnixAddress(path, a))
        return Failure{path + ": the path is too long for a socket", ENAMETOOLONG};
    if (const Status room = RemoveStale(path); !room)
        return Failure{room.Reason(), room.Error()};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Failed(path, errno);
    const mode_t mask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const int bindError = errno;
    ::umask(mask);
    if (bound != 0) {
        ::close(fd);
        return Failed(path + ": bind", bindError);
    }
    std::optional<Failure> failure;
    struct stat st = {};
    const int node = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const std::string self = "/proc/self/fd/" + std::to_string(node);
    if (node < 0 || ::fstat(node, &st) != 0)
        failure = Failed(path, errno);
    else if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        failure = Failure{path + " was replaced while it was made", EEXIST};
    else if (::chown(self.c_str(), uid_t(-1), group) != 0)
        failure = Failed(path + ": the device's group " + std::to_string(group), errno);
    else if (::chmod(self.c_str(), 0660) != 0)
        failure = Failed(path + ": mode 0660", errno);
    else if (::listen(fd, Backlog) != 0)
        failure = Failed(path + ": listen", errno);
    if (node >= 0)
        ::close(node);
    if (failure) {
        struct stat now;
        if (S_ISSOCK(st.st_mode) && ::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
        return *failure;
    }
    return std::unique_ptr<ShareListener>(new ShareListener(fd, path, true, st.st_dev, st.st_ino));
}

Result<std::unique_ptr<ShareListener>> ShareListener::Tcp(const std::string& host, int port)
{
    const std::string name = host.empty() ? "127.0.0.1" : host;
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int r = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); r != 0)
        return Failure{name + ": " + ::gai_strerror(r), EINVAL};
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    std::optional<Failure> failure;
    if (fd < 0)
        failure = Failed(name, errno);
    else if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, Backlog) != 0)
        failure = Failed(name + " port " + service, errno);
    ::freeaddrinfo(found);
    sockaddr_storage bound = {};
    socklen_t size = sizeof bound;
    if (!failure && ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        failure = Failed(name, errno);
    if (failure) {
        if (fd >= 0)
            ::close(fd);
        return *failure;
    }
    return std::unique_ptr<ShareListener>(new ShareListener(fd, HostText(bound), false, 0, 0));
}

Result<ShareClient> ShareListener::Accept()
{
    sockaddr_storage peer = {};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return Failed(where_, errno);
    ShareClient c{fd, {}, {}};
    if (local_) {
        ucred cred = {};
        socklen_t length = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
            c.name = UserName(cred.uid) + " (pid " + std::to_string(cred.pid) + ")";
            c.peer = "uid " + std::to_string(cred.uid);
        } else {
            c.name = c.peer = "an unknown process";
        }
    } else {
        c.name = HostText(peer);
        c.peer = AddressText(peer);
    }
    // A small send buffer: a client that does not read its answers is
    // noticed after a few, not after the kernel has kept thousands.
    const int small = 4096;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return c;
}

Result<std::string> ReceiveSome(int fd, size_t most)
{
    std::string bytes(most, '\0');
    const ssize_t n = ::recv(fd, bytes.data(), most, MSG_DONTWAIT);
    if (n < 0)
        return Failure{std::strerror(errno), errno};
    bytes.resize(size_t(n));
    return bytes;
}

Result<size_t> SendSome(int fd, const std::string& bytes)
{
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0)
        return size_t(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return size_t(0);
    return Failure{std::strerror(errno), errno};
}

void CloseClient(int fd) { ::close(fd); }

Result<gid_t> LineGroup(const std::string& device)
{
    if (device.find("://") != std::string::npos)
        return ::getegid();
    const int fd = ::open(device.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return Failed(device, errno);
    struct stat st;
    const int r = ::fstat(fd, &st);
    const int err = errno;
    ::close(fd);
    if (r != 0)
        return Failed(device, err);
    // Only a device node's group says who may use the line; anything else
    // (a file, a link planted in its place) gives the share serve's own.
    return S_ISCHR(st.st_mode) ? st.st_gid : ::getegid();
}

}  // namespace platform
