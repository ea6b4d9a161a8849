/*
 * Creates a pseudo-terminal, makes its slave side raw and keeps just the master descriptor, stored
 * once every set-up step has succeeded. Later looks at the slave go through its saved path. The
 * link functions work on paths alone and share no state with the device. Errors are thrown from
 * errno, so clean-up on those paths saves and restores it.
 */
#include "PtyDevice.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sim {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

bool MakeRaw9600(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // CSIZE masks several bits, so it must be cleared before CS8 is or-ed in.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, B9600) != 0 || cfsetospeed(&t, B9600) != 0)
        return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

PtyDevice::~PtyDevice() { Close(); }

void PtyDevice::Open()
{
    // A second Open() drops the old master first; if a later step throws, the device stays closed.
    Close();
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0)
        Fail("posix_openpt");
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        const int e = errno;
        ::close(m);
        errno = e;
        Fail("pseudo-terminal set-up");
    }
    // A new pty echoes and collects lines until someone sets it raw; do that
    // now, before the console can see a single byte.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0 || !MakeRaw9600(s)) {
        const int e = errno;
        if (s >= 0)
            ::close(s);
        ::close(m);
        errno = e;
        Fail(std::string("raw mode on ") + name);
    }
    ::close(s);
    master_ = m;
    slave_path_ = name;
}

void PtyDevice::Close()
{
    if (master_ >= 0)
        ::close(master_);
    // The path stays set, so master_ alone tells whether it is still ours.
    master_ = -1;
}

int PtyDevice::UnreadBySlave() const
{
    if (master_ < 0)
        return -1;
    // The queue belongs to the slave side; look at it through a short-lived
    // descriptor of our own.
    const int s = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0)
        return -1;
    int n = -1;
    if (ioctl(s, FIONREAD, &n) != 0)
        n = -1;
    ::close(s);
    return n;
}

void PointLink(const std::string& link, const std::string& target)
{
    // Same directory as the link, so the rename stays on one file system: "run/port" with pid 42
    // gives "run/port.new.42". A leftover of that name would make symlink fail.
    const std::string tmp = link + ".new." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0)
        Fail("symlink " + tmp);
    if (::rename(tmp.c_str(), link.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        Fail("rename to " + link);
    }
}

void RemoveLink(const std::string& link)
{
    struct stat st { };
    // lstat looks at the link itself; stat would follow it to the target.
    if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(link.c_str());
}

}  // namespace sim
