#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/Interrupted.h"
#include "platform/PortUse.h"
#include "platform/Ticks.h"

namespace platform {
namespace {

struct SpeedCode {
    int32_t baud;
    speed_t code;
};

constexpr SpeedCode StandardSpeeds[] = {
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
};

constexpr int32_t ArbitrarySpeeds[] = {56000, 128000, 256000};

// A device may run at a speed close to the one asked for (a UART divides its
// clock: 56000 becomes 57600 on a 16550). Within this the line still works.
constexpr uint32_t SpeedTolerancePercent = 3;

const SpeedCode* FindStandardSpeed(int32_t baud)
{
    for (const auto& s : StandardSpeeds)
        if (s.baud == baud)
            return &s;
    return nullptr;
}

int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r != 0 && errno == EINTR);
    return r;
}

void CloseFd(int fd)
{
    // Linux releases the descriptor even when close reports EINTR; no retry.
    ::close(fd);
}

// The slave side of a pseudo-terminal: UNIX98 slaves (majors 136 to 143) or
// the old BSD ones (major 3). Such a device keeps 8 data bits and no parity
// whatever it is told, and has no modem lines.
bool IsPseudoTerminal(int fd)
{
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return (maj >= 136 && maj <= 143) || maj == 3;
}

std::string PermissionText(const std::string& path)
{
    std::string text = path + ": permission denied";
    const std::string name = GroupToJoin(path);
    if (!name.empty())
        text += " - the device belongs to group \"" + name + "\": join it (as root: " + JoinGroupCommand(name)
            + ") and log in again";
    return text;
}

// Plain text naming the device and why it could not be opened.
std::string OpenFailureText(const std::string& path, int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return path + ": does not exist";
    case EACCES:
    case EPERM:
        return PermissionText(path);
    case EBUSY:
    case EWOULDBLOCK:
        return path + ": busy (held by another program)";
    case ENOTTY:
    case EISDIR:
    case EINVAL:
        return path + ": not a serial device";
    case EIO:
    case ENXIO:
    case ENODEV:
        return path + ": no port behind it (no hardware, or the adapter was removed)";
    default:
        return path + ": cannot be opened (" + std::strerror(err) + ")";
    }
}

// Opens path for reading and writing only when it is a character device:
// opening some other files has side effects (a FIFO waits for its other
// side, a regular file would be written). The node is first taken without
// opening it (O_PATH), checked, and that same node opened through its
// descriptor.
Result<int> OpenCharacterDevice(const std::string& path)
{
    const int node = RetryInterrupted([&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); });
    if (node < 0)
        return Failure{OpenFailureText(path, errno)};
    struct stat st { };
    if (::fstat(node, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(node);
        return Failure{path + ": not a serial device (not a character device); not opened"};
    }
    const std::string self = "/proc/self/fd/" + std::to_string(node);
    int fd;
    do {
        fd = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int err = errno;
    ::close(node);
    struct stat opened { };
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != st.st_rdev)) {
        CloseFd(fd);
        return Failure{path + ": not a serial device (changed while opened); not opened"};
    }
    if (fd < 0)
        return Failure{OpenFailureText(path, err)};
    return fd;
}

}  // namespace

bool IsSupportedSerialSpeed(int32_t BaudRate)
{
    if (FindStandardSpeed(BaudRate))
        return true;
    for (int32_t s : ArbitrarySpeeds)
        if (s == BaudRate)
            return true;
    return false;
}

void FillLineTermios(termios& t, const SerialLine& line)
{
    cfmakeraw(&t);
    // Input: no break or parity handling, no stripping or CR/NL mapping, no
    // software flow control in either direction.
    t.c_iflag &= ~tcflag_t(
        IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // Character format; modem status lines ignored, no RTS/CTS handshake;
    // the last close drops DTR should the program end without closing.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= tcflag_t(CLOCAL | CREAD | HUPCL);
    t.c_cflag |= line.DataBits == 7 ? CS7 : CS8;
    if (line.Parity == SerialParity::Odd)
        t.c_cflag |= PARENB | PARODD;
    else if (line.Parity == SerialParity::Even)
        t.c_cflag |= PARENB;
    if (line.StopBits == 2)
        t.c_cflag |= CSTOPB;
    // A read takes what is there. On the non-blocking descriptor it never
    // waits; with VMIN=0 an empty device would read 0 bytes, as one that has
    // hung up does, and the two could not be told apart.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (const SpeedCode* s = FindStandardSpeed(line.BaudRate))
        cfsetspeed(&t, s->code);
}

bool ReadLineSpeed(int fd, uint32_t& baud) { return serial_detail::GetSpeed(fd, baud); }

SerialDevice::~SerialDevice()
{
    if (Fd >= 0)
        SerialDevice::Close();
}

Status SerialDevice::Open(const std::string& path)
{
    if (Fd >= 0)
        SerialDevice::Close();

    const Result<int> device = OpenCharacterDevice(path);
    if (!device)
        return device.AsStatus();
    const int fd = *device;

    // The advisory lock first: until it is held nothing may touch the line,
    // since another program may be using the port. (TIOCEXCL below keeps out
    // later openers of a serial port that are not root; the lock keeps out
    // root as well, and is the kernel's to drop when its holder dies.)
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        CloseFd(fd);
        return Failure{err == EWOULDBLOCK ? OpenFailureText(path, EBUSY)
                                          : path + ": cannot be locked (" + std::strerror(err) + ")"};
    }

    termios t{};
    if (RetryInterrupted([&] { return tcgetattr(fd, &t); }) != 0) {
        const int err = errno;
        flock(fd, LOCK_UN);
        CloseFd(fd);
        return Failure{OpenFailureText(path, err == EINVAL ? ENOTTY : err)};
    }
    // A serial port forgets its exclusive flag at its last close, so a holder
    // that was killed leaves nothing behind. A pseudo-terminal keeps it as long
    // as its other side (the simulator, a bridge to a device server) stays
    // open: a holder killed before its Close would leave the port refused to
    // every later opener but root, its own restart too. There the lock alone
    // keeps others out.
    if (!IsPseudoTerminal(fd))
        Ioctl(fd, TIOCEXCL, nullptr);

    Fd = fd;
    DevicePath = path;
    Applied = SerialLine{};
    OutputBound = UINT32_MAX;  // whatever an earlier holder left is not known yet
    AskLowLatency();
    return {};
}

bool SerialDevice::SerialInfo(int fd, unsigned long request, serial_struct& info)
{
    return Ioctl(fd, request, &info) == 0;
}

void SerialDevice::AskLowLatency()
{
    // A USB adapter's driver holds received bytes until its latency timer
    // runs out (16 ms on FTDI chips) unless asked for low latency, which it
    // turns into a 1 ms timer: five answers a tick would otherwise wait up
    // to 80 ms more than the line needs. A UART's driver takes the flag as
    // well; a pseudo-terminal has no serial information and refuses.
    LowLatencyOn = LowLatencyWasOff = false;
    serial_struct info{};
    if (!SerialInfo(Fd, TIOCGSERIAL, info))
        return;
    if (info.flags & ASYNC_LOW_LATENCY) {
        LowLatencyOn = true;  // someone set it before: theirs to keep
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    if (!SerialInfo(Fd, TIOCSSERIAL, info))
        return;
    LowLatencyOn = LowLatencyWasOff = true;
}

void SerialDevice::RestoreLatency()
{
    // Only the flag this program set goes back; the rest of the serial
    // information is read anew, so nothing else is undone.
    serial_struct info{};
    if (LowLatencyWasOff && SerialInfo(Fd, TIOCGSERIAL, info)) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        SerialInfo(Fd, TIOCSSERIAL, info);
    }
    LowLatencyOn = LowLatencyWasOff = false;
}

Status SerialDevice::ApplyLine(const SerialLine& line)
{
    if (Fd < 0)
        return Failure{"no device is open"};
    const std::string& path = DevicePath;
    if (!IsSupportedSerialSpeed(line.BaudRate))
        return Failure{path + ": " + std::to_string(line.BaudRate) + " bit/s is not a supported speed"};
    termios t{};
    if (RetryInterrupted([&] { return tcgetattr(Fd, &t); }) != 0)
        return Failure{path + ": line settings cannot be read (" + std::strerror(errno) + ")"};
    FillLineTermios(t, line);
    const bool arbitrary = FindStandardSpeed(line.BaudRate) == nullptr;
    // glibc reads the line back after setting it and reports EINVAL when the
    // device dropped parity or the character size while nothing else changed
    // (a pseudo-terminal always does). The read-back below judges that case.
    if ((RetryInterrupted([&] { return tcsetattr(Fd, TCSANOW, &t); }) != 0 && errno != EINVAL)
        || (arbitrary && !serial_detail::SetArbitrarySpeed(Fd, uint32_t(line.BaudRate))))
        return Failure{path + ": line settings refused (" + std::strerror(errno) + ")"};

    // tcsetattr succeeds when any part was taken: read back what matters.
    termios back{};
    uint32_t speed = 0;
    if (RetryInterrupted([&] { return tcgetattr(Fd, &back); }) != 0 || !serial_detail::GetSpeed(Fd, speed))
        return Failure{path + ": line settings cannot be read back (" + std::strerror(errno) + ")"};
    const uint32_t asked = uint32_t(line.BaudRate);
    const uint32_t diff = speed > asked ? speed - asked : asked - speed;
    if (uint64_t(diff) * 100 > uint64_t(asked) * SpeedTolerancePercent)
        return Failure{path + ": line settings refused (runs at " + std::to_string(speed) + " bit/s instead of "
            + std::to_string(asked) + ")"};
    const tcflag_t must = CSTOPB | CRTSCTS | CLOCAL | CREAD;
    // A pseudo-terminal always reports 8 data bits and no parity.
    const tcflag_t format = IsPseudoTerminal(Fd) ? must : (must | CSIZE | PARENB | PARODD);
    if ((back.c_cflag & format) != (t.c_cflag & format) || (back.c_iflag & (IXON | IXOFF)) != 0
        || (back.c_lflag & ICANON) != 0)
        return Failure{path + ": line settings refused (character format or flow control not taken)"};
    Applied = line;
    return {};
}

bool SerialDevice::PurgeInput()
{
    AheadPos = AheadEnd = 0;
    return Fd >= 0 && tcflush(Fd, TCIFLUSH) == 0;
}

bool SerialDevice::PurgeOutput()
{
    const bool ok = Fd >= 0 && tcflush(Fd, TCOFLUSH) == 0;
    if (ok)
        OutputBound = 0;
    return ok;
}

bool SerialDevice::SetDtr(bool on)
{
    if (Fd < 0)
        return false;
    int bits = TIOCM_DTR;
    return Ioctl(Fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialDevice::ReadQueues(SerialQueues& queues)
{
    queues = SerialQueues{};
    if (Fd < 0)
        return false;
    // Bytes already read ahead are waiting input; while there are any, the
    // kernel's own input count is not needed and not asked for.
    const size_t ahead = AheadEnd - AheadPos;
    int in = 0;
    int out = 0;
    if ((ahead == 0 && Ioctl(Fd, TIOCINQ, &in) != 0) || Ioctl(Fd, TIOCOUTQ, &out) != 0)
        return false;
    queues.InQueue = uint32_t(ahead) + (in > 0 ? uint32_t(in) : 0);
    queues.OutQueue = out > 0 ? uint32_t(out) : 0;
    OutputBound = queues.OutQueue;
    return true;
}

bool SerialDevice::ReadInputQueue(uint32_t& count)
{
    count = 0;
    if (Fd < 0 || (AheadPos == AheadEnd && !ReadAhead()))
        return false;
    count = uint32_t(AheadEnd - AheadPos);
    return true;
}

bool SerialDevice::ReadOutputQueue(uint32_t& count)
{
    count = 0;
    int out = 0;
    if (Fd < 0 || Ioctl(Fd, TIOCOUTQ, &out) != 0)
        return false;
    count = out > 0 ? uint32_t(out) : 0;
    OutputBound = count;
    return true;
}

uint32_t SerialDevice::OutputQueueBound() const
{
    return Fd < 0 || OutputBound > UINT32_MAX ? UINT32_MAX : uint32_t(OutputBound);
}

bool SerialDevice::WriteBlockWithin(const uint8_t* data, size_t count, size_t& taken, int maxWaitMs)
{
    taken = 0;
    if (Fd < 0)
        return false;
    uint32_t lastProgress = GetTickCount();  // the clock in force, as every wait
    while (taken < count) {
        const ssize_t n = ::write(Fd, data + taken, count - taken);
        if (n > 0) {
            taken += size_t(n);
            OutputBound += uint64_t(n);
            lastProgress = GetTickCount();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return false;  // device gone or write error
        // The device's buffer is full: wait until it takes more, within
        // bounds; bytes still queued ahead of ours lengthen the wait.
        if (maxWaitMs < 0) {
            uint32_t queued = 0;
            ReadOutputQueue(queued);
            maxWaitMs = WriteWaitBoundMs(count - taken + queued);
        }
        const uint32_t waited = GetTickCount() - lastProgress;
        if (waited >= uint64_t(maxWaitMs))
            return false;
        pollfd p{Fd, POLLOUT, 0};
        const int r = poll(&p, 1, int(uint64_t(maxWaitMs) - waited));
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
            return false;
    }
    return true;
}

bool SerialDevice::ReadAhead()
{
    // One system call takes every byte that waits (an answer arrives in a
    // burst); the following reads are served from here. An empty device
    // reads EAGAIN; end-of-file is a device that has hung up.
    ssize_t n;
    do {
        n = ::read(Fd, Ahead, sizeof Ahead);
    } while (n < 0 && errno == EINTR);
    AheadPos = 0;
    AheadEnd = n > 0 ? size_t(n) : 0;
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

bool SerialDevice::ReadByte(uint8_t& b)
{
    if (Fd < 0 || (AheadPos == AheadEnd && (!ReadAhead() || AheadPos == AheadEnd)))
        return false;
    b = Ahead[AheadPos++];
    return true;
}

bool SerialDevice::HungUp() const
{
    if (Fd < 0)
        return false;
    pollfd p{Fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool DeviceExists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

bool SerialDevice::Close()
{
    if (Fd < 0)
        return false;
    // Clear the exclusive flag (a serial port's; a pseudo-terminal never
    // gets one, see Open).
    RestoreLatency();
    Ioctl(Fd, TIOCNXCL, nullptr);
    flock(Fd, LOCK_UN);
    const int r = ::close(Fd);
    Fd = -1;
    AheadPos = AheadEnd = 0;
    Applied = SerialLine{};
    return r == 0;
}

}  // namespace platform
