// The --link path's lock file; see LinkLock.h.
#include "LinkLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace sim {
namespace {

// The process id the holder wrote, or "" when there is none to read.
std::string HolderPid(int fd)
{
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string pid;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i)
        pid += buf[i];
    return pid;
}

bool SameFile(int fd, const std::string& path)
{
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

}  // namespace

LinkLock::LinkLock(const std::string& link)
    : path_(link + ".lock")
{
    // A holder that ends removes the file: one that opened it just before
    // then holds a lock on a file no longer at the path, so the lock taken
    // must be on the file the path names, else the open is done again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EACCES)  // another user's lock file: still readable to see if it is held
            fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "lock file " + path_);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            const std::string pid = HolderPid(fd);
            ::close(fd);
            if (e != EWOULDBLOCK)
                throw std::system_error(e, std::generic_category(), "lock " + path_);
            throw std::runtime_error("--link " + link + " is held by another boardsim"
                + (pid.empty() ? std::string() : " (pid " + pid + ")")
                + "; end that one or give another path (lock file " + path_ + ")");
        }
        if (SameFile(fd, path_)) {
            fd_ = fd;
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd_, 0) == 0) [[maybe_unused]]
                auto n = ::pwrite(fd_, pid.data(), pid.size(), 0);
            return;
        }
        ::close(fd);
    }
    throw std::runtime_error("could not lock " + path_ + ": it keeps being replaced");
}

LinkLock::~LinkLock()
{
    ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace sim
