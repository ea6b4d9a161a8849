/*
 * Holds both ends of a pseudo-terminal and moves bytes through the master under time limits, while
 * the slave stays open here so its waiting input can be counted. Time limits are measured on the
 * monotonic clock, so setting the system time does not disturb them. A closed end is marked by -1.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

uint64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Stops at 0, since the unsigned difference would wrap past the deadline and a negative timeout
// makes poll wait without limit.
int Remaining(uint64_t deadline)
{
    const uint64_t now = NowMs();
    return now >= deadline ? 0 : int(deadline - now);
}

void MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
}

}  // namespace

PtyPair::PtyPair()
{
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    slavePath = name;
    MakeRaw(slave);
    MakeRaw(master);
    // Non-blocking, so that a full terminal buffer makes write return EAGAIN and WriteMaster can
    // keep to its deadline.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // A program started by the test must not inherit either end: its copy would keep the end open
    // after it is closed here.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair()
{
    CloseMaster();
    CloseSlave();
}

bool PtyPair::WriteMaster(const std::string& bytes, int timeoutMs)
{
    const uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{master, POLLOUT, 0};
        if (poll(&p, 1, Remaining(deadline)) <= 0)
            return false;
    }
    return true;
}

std::string PtyPair::ReadMaster(size_t count, int timeoutMs)
{
    std::string out;
    char buf[4096];
    while (out.size() < count) {
        // The time limit starts anew for each piece, so the whole read can take longer than
        // timeoutMs.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(master, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0)
            out.append(buf, size_t(n));
        else if (!(n < 0 && (errno == EAGAIN || errno == EINTR)))
            break;
    }
    return out;
}

// A count that is never reached leaves only silence or the end of the terminal to stop the read.
std::string PtyPair::DrainMaster(int timeoutMs) { return ReadMaster(size_t(-1), timeoutMs); }

bool PtyPair::WaitPortInput(size_t count, int timeoutMs)
{
    const uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    for (;;) {
        int waiting = 0;
        // TIOCINQ counts the input without taking it, so the port's reader still gets every byte.
        if (slave >= 0 && ioctl(slave, TIOCINQ, &waiting) == 0 && size_t(waiting) >= count)
            return true;
        if (Remaining(deadline) == 0)
            return false;
        pollfd p{slave, POLLIN, 0};
        poll(&p, 1, 5);  // input can arrive in pieces; look again shortly
    }
}

void PtyPair::CloseMaster()
{
    if (master >= 0)
        ::close(master);
    master = -1;
}

void PtyPair::CloseSlave()
{
    if (slave >= 0)
        ::close(slave);
    slave = -1;
}
