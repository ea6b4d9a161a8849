// Finding a held device's share in a /proc and a share directory made in a
// temporary directory, with real sockets that this test listens on: the
// share is taken only when its listener holds the device; a socket planted
// under the share's name, a stale one, another program's socket and the
// lines of /proc/net/unix that are no listener are never taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "FakeMachine.h"
#include "StatusCheck.h"
#include "TempDir.h"
#include "UnixListener.h"
#include "platform/ShareFinder.h"

namespace {

namespace fs = std::filesystem;
using fakemachine::Write;

// /proc/net/unix's line of a socket: flags, type and state as the kernel
// writes them (a listener: 00010000 0001 01), then its inode and path.
std::string NetUnixLine(const char* flagsTypeState, unsigned long inode, const std::string& path)
{
    return "0000000000000000: 00000002 00000000 " + std::string(flagsTypeState) + " " + std::to_string(inode) + " "
        + path;
}

constexpr const char* Listening = "00010000 0001 01";
constexpr const char* Connected = "00000000 0001 03";
constexpr const char* Datagram = "00010000 0002 01";

enum class Found { Conventional, Own, None, Refused };

struct ShareCase {
    const char* name;
    bool conventionalListens;  // a socket listens at the share's conventional place
    bool conventionalStale;    // a socket file is there that nobody listens on
    const char* ownLine;       // how /proc/net/unix shows the holder's own socket; nullptr: not at all
    const char* ownPath;       // the name it shows for it, a link to it ("" its own)
    bool listenerHolds;        // the listener is among the device's holders
    const char* program;       // the holders' command name
    Found found;
};

class ShareSearch : public ::testing::TestWithParam<ShareCase> {
protected:
    TempDir temp;
    std::string device = temp.Path("ttyUSB3");
    std::string runDir = temp.Path("run");
    std::string proc = temp.Path("proc");
    std::string conventional = runDir + "/ttyUSB3.sock";
    std::string own = temp.Path("own.sock");
};

TEST_P(ShareSearch, TakesOnlyASocketOnWhichAHolderListens)
{
    const ShareCase& c = GetParam();
    Write(device, "");
    fs::create_directories(runDir);
    std::unique_ptr<UnixListener> atConventional, atOwn;
    if (c.conventionalListens || c.conventionalStale)
        atConventional = std::make_unique<UnixListener>(conventional);
    if (c.conventionalStale)
        atConventional->CloseLeavingFile();
    const int self = int(::getpid());
    // The listener is this process; the other holder is a process that listens on nothing.
    const int other = int(::getppid());
    if (c.ownLine) {
        atOwn = std::make_unique<UnixListener>(own);
        const std::string shown = *c.ownPath ? temp.Path(c.ownPath) : own;
        if (*c.ownPath)
            fs::create_symlink(own, shown);
        Write(proc + "/net/unix",
            "Num       RefCount Protocol Flags    Type St Inode Path\n"
                + NetUnixLine(c.ownLine, atOwn->Inode(), shown));
        fs::create_directories(proc + "/" + std::to_string(self) + "/fd");
        fs::create_symlink("/dev/null", proc + "/" + std::to_string(self) + "/fd/0");
        fs::create_symlink(
            "socket:[" + std::to_string(atOwn->Inode()) + "]", proc + "/" + std::to_string(self) + "/fd/5");
    }
    const std::vector<platform::PortHolder> holders
        = {{c.listenerHolds ? self : other, c.program}, {other + (c.listenerHolds ? 0 : 1), "tio"}};

    const platform::Result<platform::FoundShare> share
        = platform::FindShare(device, holders, {proc, runDir, "merovin-cli"});
    switch (c.found) {
    case Found::Conventional:
    case Found::Own:
        ASSERT_TRUE(Done(share));
        EXPECT_EQ(share->path, c.found == Found::Own ? own : conventional);
        EXPECT_EQ(share->holder.pid, self);
        break;
    case Found::None:
        EXPECT_FALSE(share);
        EXPECT_EQ(share.Error(), ENOENT) << share.Reason();
        break;
    case Found::Refused:
        EXPECT_FALSE(share);
        EXPECT_EQ(share.Error(), EPERM);
        EXPECT_EQ(share.Reason(),
            conventional + " is not used: pid " + std::to_string(self) + " listens on it, not the holder of " + device);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareSearch,
    ::testing::Values(ShareCase{"conventional", true, false, nullptr, "", true, "merovin-cli", Found::Conventional},
        ShareCase{"conventional_of_any_holder", true, false, nullptr, "", true, "tio", Found::Conventional},
        ShareCase{"holders_own_socket", false, false, Listening, "", true, "merovin-cli", Found::Own},
        ShareCase{"conventional_first", true, false, Listening, "", true, "merovin-cli", Found::Conventional},
        ShareCase{"planted_at_conventional", true, false, nullptr, "", false, "merovin-cli", Found::Refused},
        ShareCase{"stale_conventional", false, true, nullptr, "", true, "merovin-cli", Found::None},
        ShareCase{"nothing_there", false, false, nullptr, "", true, "merovin-cli", Found::None},
        // Another program's listening socket (a daemon's control socket) is not its share.
        ShareCase{"other_programs_socket", false, false, Listening, "", true, "gpsd", Found::None},
        ShareCase{"connected_not_listening", false, false, Connected, "", true, "merovin-cli", Found::None},
        ShareCase{"datagram", false, false, Datagram, "", true, "merovin-cli", Found::None},
        // A path with a control byte is not even tried, though a link by that
        // name leads to the holder's socket.
        ShareCase{
            "control_byte_in_path", false, false, Listening, "\x1b[2Jown.sock", true, "merovin-cli", Found::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShareSearch, ConventionalPlaceIsNamedForTheDeviceNodeALinkLeadsTo)
{
    TempDir temp;
    Write(temp.Path("dev/ttyUSB0"), "");
    fakemachine::Link(
        temp.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), temp.Path("dev/ttyUSB0"));
    const struct {
        std::string device;
        std::string path;
    } cases[] = {
        {temp.Path("dev/ttyUSB0"), "/run/merovin/ttyUSB0.sock"},
        {temp.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), "/run/merovin/ttyUSB0.sock"},
        {"/dev/ttyNOPE7", "/run/merovin/ttyNOPE7.sock"},  // not there (yet): its own name
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ConventionalSharePath(c.device, "/run/merovin"), c.path) << c.device;
}

}  // namespace
