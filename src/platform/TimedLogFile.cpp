// The timed log file on POSIX: the file reached as platform/UserPath allows,
// opened without following a link swapped in, checked on its descriptor, and
// renamed in its directory only while it is still the file written here.
#include "platform/TimedLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Interrupted.h"

namespace platform {

TimedLogFile::~TimedLogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Status TimedLogFile::Open()
{
    Result<PlacedFile> placed = PlaceFile(path_);
    place_ = placed ? std::move(*placed) : PlacedFile();
    if (!placed)
        return Failure{placed.Reason().substr(path_.size() + 2)};  // the reason without the path
    fd_ = RetryInterrupted([&] {
        return ::openat(place_.DirFd(), place_.Name().c_str(),
            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    });
    if (fd_ < 0) {
        const int err = errno;
        if (err == ELOOP)
            return Failure{"a symbolic link put in place after the look; not followed"};
        if (err == ENXIO)
            return Failure{"a FIFO or device with nothing behind it, not a regular file"};
        return Failure{std::strerror(err)};
    }
    struct stat st { };
    std::string refused;
    if (::fstat(fd_, &st) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    else if (st.st_nlink > 1)
        refused = "the file has other names (hard links); not written";
    else if (!place_.OwnerTrusted(st.st_uid))
        refused = "a file of another user (uid " + std::to_string(st.st_uid)
            + ") in a directory that everyone may write to (sticky); not written";
    if (!refused.empty()) {
        ::close(fd_);
        fd_ = -1;
        return Failure{refused};
    }
    ::fcntl(fd_, F_SETFL, O_APPEND);  // writes to a regular file never wait anyway
    size_ = uint64_t(st.st_size);
    return {};
}

Status TimedLogFile::Rotate()
{
    struct stat mine {
    }, named{};
    const bool same = ::fstat(fd_, &mine) == 0
        && ::fstatat(place_.DirFd(), place_.Name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode)
        && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
    ::close(fd_);
    fd_ = -1;
    // Only the file written here is moved; a file someone removed or put
    // in its place meanwhile is left alone (Open then judges the new one).
    const std::string old = place_.Name() + ".1";
    if (same && ::renameat(place_.DirFd(), place_.Name().c_str(), place_.DirFd(), old.c_str()) != 0 && errno != ENOENT)
        return Failure{"renaming it to " + path_ + ".1 failed (" + std::strerror(errno) + ")"};
    return Open();
}

bool TimedLogFile::IsOpen() const { return fd_ >= 0; }

Status TimedLogFile::Put(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Failure{n < 0 ? std::strerror(errno) : "nothing was written"};
        done += size_t(n);
        size_ += uint64_t(n);
    }
    return {};
}

}  // namespace platform
