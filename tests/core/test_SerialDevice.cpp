// The Linux serial device: character format, bounded writes, and the reasons
// an open is refused.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "StatusCheck.h"
#include "platform/SerialDevice.h"

namespace {

using platform::SerialLine;
using platform::SerialParity;

struct FormatCase {
    SerialLine line;
    tcflag_t size;
    bool parity;
    bool odd;
    bool twoStop;
};

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so
// the character format is checked on the settings record itself.
TEST(SerialDevice, LineRecordCarriesTheCharacterFormat)
{
    const std::vector<FormatCase> cases = {
        {{9600, 8, SerialParity::None, 1}, CS8, false, false, false},
        {{9600, 8, SerialParity::Odd, 1}, CS8, true, true, false},
        {{9600, 7, SerialParity::Even, 2}, CS7, true, false, true},
        {{300, 7, SerialParity::Odd, 2}, CS7, true, true, true},
    };
    for (const auto& c : cases) {
        termios t{};
        // Start from a record that has everything switched on.
        t.c_iflag = ~tcflag_t(0);
        t.c_oflag = ~tcflag_t(0);
        t.c_lflag = ~tcflag_t(0);
        t.c_cflag = ~tcflag_t(0);
        platform::FillLineTermios(t, c.line);
        SCOPED_TRACE(std::to_string(c.line.DataBits) + " bits, parity " + std::to_string(int(c.line.Parity)) + ", "
            + std::to_string(c.line.StopBits) + " stop");
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CMSPAR), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (INPCK | IGNPAR | PARMRK | ISTRIP | IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(cfgetospeed(&t), c.line.BaudRate == 300 ? speed_t(B300) : speed_t(B9600));
    }
}

TEST(SerialDevice, WriteToAFarEndThatNeverReadsGivesUp)
{
    PtyPair pty;  // the master never reads: the pty fills up
    platform::SerialDevice device;
    ASSERT_TRUE(Done(device.Open(pty.SlavePath())));
    ASSERT_TRUE(Done(device.ApplyLine({256000, 8, SerialParity::None, 1})));
    const std::string block(1 << 20, 'x');
    size_t taken = 0;
    EXPECT_FALSE(device.WriteBlockWithin(reinterpret_cast<const uint8_t*>(block.data()), block.size(), taken, 100));
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, block.size());
}

TEST(SerialDevice, OutputQueueBoundIsTheLastCountAndWhatWasWrittenSince)
{
    PtyPair pty;  // the master reads nothing meanwhile
    platform::SerialDevice device;
    ASSERT_TRUE(Done(device.Open(pty.SlavePath())));
    EXPECT_EQ(device.OutputQueueBound(), UINT32_MAX) << "what an earlier holder left is not known";
    ASSERT_TRUE(device.PurgeOutput());
    EXPECT_EQ(device.OutputQueueBound(), 0u);
    size_t taken = 0;
    ASSERT_TRUE(device.WriteBlock(reinterpret_cast<const uint8_t*>("hello"), 5, taken));
    EXPECT_EQ(device.OutputQueueBound(), 5u);
    uint32_t counted = 99;
    ASSERT_TRUE(device.ReadOutputQueue(counted));
    EXPECT_LE(counted, 5u);
    EXPECT_EQ(device.OutputQueueBound(), counted);
    device.Close();
    EXPECT_EQ(device.OutputQueueBound(), UINT32_MAX);
}

TEST(SerialDevice, SecondOpenerIsRefusedAsBusy)
{
    PtyPair pty;
    platform::SerialDevice first;
    ASSERT_TRUE(Done(first.Open(pty.SlavePath())));
    platform::SerialDevice second;
    const platform::Status refused = second.Open(pty.SlavePath());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.Reason(), pty.SlavePath() + ": busy (held by another program)");
    EXPECT_FALSE(second.IsOpen());

    first.Close();
    EXPECT_TRUE(Done(second.Open(pty.SlavePath())));
}

// Opens `path` from a child process running as the unprivileged user
// "nobody" (which root can become, so that permissions apply); returns the
// failure text, or "opened".
std::string OpenAsNobody(const std::string& path)
{
    const passwd* pw = getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            result = "cannot become nobody";
        } else {
            platform::SerialDevice device;
            const platform::Status opened = device.Open(path);
            result = opened ? "opened" : opened.Reason();
        }
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(SerialDevice, PortWithoutPermissionNamesTheGroupToJoin)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the open as another user";
    const group* dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no group dialout on this machine";

    PtyPair pty;
    ASSERT_EQ(chown(pty.SlavePath().c_str(), 0, dialout->gr_gid), 0);

    // Usable by its group: joining the group helps, so say which.
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0660), 0);
    const std::string text = OpenAsNobody(pty.SlavePath());
    EXPECT_EQ(text.rfind(pty.SlavePath() + ": permission denied", 0), 0u) << text;
    EXPECT_NE(text.find("group \"dialout\""), std::string::npos) << text;
    EXPECT_NE(text.find("(as root: adduser nobody dialout)"), std::string::npos) << "the user who opened it: " << text;

    // Usable by its owner only: no group to suggest.
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0600), 0);
    EXPECT_EQ(OpenAsNobody(pty.SlavePath()), pty.SlavePath() + ": permission denied");
}

// A held port is busy for an ordinary user until its holder ends, however
// it ends: by its Close, or killed while it holds the port. (A
// pseudo-terminal keeps an exclusive flag past a killed holder as long as its
// other side is open, which refused the killed holder's own restart.)
TEST(SerialDevice, AHeldPortIsBusyUntilItsHolderEndsHoweverItEnds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the open as another user";
    PtyPair pty;
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
    EXPECT_EQ(OpenAsNobody(pty.SlavePath()), "opened") << "free port";
    const std::string busy = pty.SlavePath() + ": busy (held by another program)";

    platform::SerialDevice holder;
    ASSERT_TRUE(Done(holder.Open(pty.SlavePath())));
    EXPECT_EQ(OpenAsNobody(pty.SlavePath()), busy);
    holder.Close();
    EXPECT_EQ(OpenAsNobody(pty.SlavePath()), "opened") << "after the holder's Close";

    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        platform::SerialDevice device;
        const char opened = device.Open(pty.SlavePath()) ? '1' : '0';
        (void)!write(held[1], &opened, 1);
        for (;;)
            pause();
    }
    close(held[1]);
    char opened = 0;
    ASSERT_EQ(read(held[0], &opened, 1), 1);
    close(held[0]);
    EXPECT_EQ(opened, '1');
    EXPECT_EQ(OpenAsNobody(pty.SlavePath()), busy);
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    EXPECT_EQ(OpenAsNobody(pty.SlavePath()), "opened") << "after its holder was killed";
}

}  // namespace

// A serial driver standing in behind a pseudo-terminal: it keeps the flags
// of its serial information and takes or refuses each call as told.
class DriverStandIn : public platform::SerialDevice {
public:
    bool offersInfo = true;   // TIOCGSERIAL answered
    bool takesFlags = true;   // TIOCSSERIAL taken
    unsigned flags = 0x1000;  // some flag of the driver's own, which must stay
    std::vector<unsigned> setFlags;

protected:
    bool SerialInfo(int, unsigned long request, serial_struct& info) override
    {
        if (request == TIOCGSERIAL) {
            if (offersInfo)
                info.flags = int(flags);
            return offersInfo;
        }
        if (!takesFlags)
            return false;
        setFlags.push_back(unsigned(info.flags));
        flags = unsigned(info.flags);
        return true;
    }
};

struct LatencyCase {
    const char* what;
    bool offersInfo;
    bool takesFlags;
    unsigned flagsBefore;
    bool lowLatency;
    std::vector<unsigned> setAtOpenAndClose;
};

TEST(SerialDevice, LowLatencyAskedAtOpenAndGivenBackAtClose)
{
    const unsigned low = ASYNC_LOW_LATENCY;
    const std::vector<LatencyCase> cases = {
        {"a USB adapter's driver", true, true, 0x1000, true, {0x1000 | low, 0x1000}},
        {"a driver that refuses the change", true, false, 0x1000, false, {}},
        {"a device with no serial information", false, true, 0x1000, false, {}},
        {"low latency set by someone before", true, true, 0x1000 | low, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        DriverStandIn device;
        device.offersInfo = c.offersInfo;
        device.takesFlags = c.takesFlags;
        device.flags = c.flagsBefore;
        ASSERT_TRUE(Done(device.Open(pty.SlavePath())));
        EXPECT_EQ(device.LowLatency(), c.lowLatency);
        device.Close();
        EXPECT_FALSE(device.LowLatency());
        EXPECT_EQ(device.setFlags, c.setAtOpenAndClose);
        EXPECT_EQ(device.flags, c.flagsBefore) << "the driver is left as it was found";
    }
}

TEST(SerialDevice, PseudoTerminalRefusesLowLatencyAndOpensAnyway)
{
    PtyPair pty;
    platform::SerialDevice device;
    ASSERT_TRUE(Done(device.Open(pty.SlavePath())));
    EXPECT_FALSE(device.LowLatency());
    EXPECT_TRUE(Done(device.ApplyLine({9600, 8, SerialParity::None, 1})));
}
