// `merovin --list-ports` and `merovin-cli ports` run as built, each in a
// mount namespace of its own whose /sys, /dev and /proc are a fake machine's:
// both print the same list, with the COM numbers of the settings file; a
// port that a running program holds and shares says where.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FakeMachine.h"
#include "ProgramRun.h"
#include "PtyPair.h"
#include "TempDir.h"

namespace {

using namespace fakemachine;

// unshare's options for a mount namespace; not root: in a user namespace of
// its own as well.
std::vector<std::string> Namespaces()
{
    std::vector<std::string> args = {"--mount", "--propagation", "private"};
    if (::geteuid() != 0)
        args.insert(args.begin(), {"--user", "--map-root-user"});
    return args;
}

// Runs the program with the tree's sys, dev and proc mounted over the
// machine's own (the real /dev/pts stays reachable under the fake /dev, for
// the pseudo-terminals that stand in for the ports).
ProgramResult RunOnMachine(const FakeMachine& m, std::vector<std::string> command)
{
    // The program's own process directory (the shell's pid, which exec
    // keeps), /proc/self and /proc/sys stay the machine's, for the C library
    // and the sanitizers' runtime; the program holds no port, so its own
    // directory adds nothing to the list.
    const std::string mounts
        = "set -e; t=$1; shift; mkdir -p \"$t/sys\" \"$t/dev/pts\" \"$t/proc/.real\"; "
          "for l in self thread-self sys $$; do ln -sfn .real/$l \"$t/proc/$l\"; done; "
          "mount --bind /dev/pts \"$t/dev/pts\"; mount --rbind /proc \"$t/proc/.real\"; "
          "mount --bind \"$t/sys\" /sys; mount --rbind \"$t/dev\" /dev; mount --rbind \"$t/proc\" /proc; "
          "exec \"$@\"";
    std::vector<std::string> args = Namespaces();
    args.insert(args.end(), {"sh", "-c", mounts, "sh", m.dir.Dir()});
    args.insert(args.end(), command.begin(), command.end());
    return RunProgram("/usr/bin/unshare", args);
}

// The inode of the Unix socket bound at path, from the kernel's table of
// them ("Num RefCount Protocol Flags Type St Inode Path"); empty when none.
std::string SocketInode(const std::string& path)
{
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, at;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> at && at == path)
            return inode;
    }
    return "";
}

class PortListCommands : public ::testing::Test {
protected:
    FakeMachine m;
    PtyPair usb, acm, uart;
    TempDir home;
    std::string settings = home.Path("Merovin.ini");

    void SetUp() override
    {
        // Both programs need a mount namespace; without root that takes a
        // user namespace, which some machines do not allow.
        std::vector<std::string> probeArgs = Namespaces();
        probeArgs.push_back("true");
        const ProgramResult probe = RunProgram("/usr/bin/unshare", probeArgs);
        if (probe.status != 0)
            GTEST_SKIP() << "no mount namespace for this user (needs root or unprivileged user namespaces): "
                         << probe.err;

        // A USB adapter with its ids and serial number and a by-id name.
        const auto usbDevice = m.Device("pci0000:00/0000:00:14.0/usb1/1-2");
        Write(usbDevice / "idVendor", "0403");
        Write(usbDevice / "idProduct", "6001");
        Write(usbDevice / "serial", "A50285BI");
        const auto usbPort = usbDevice / "1-2:1.0" / "ttyUSB0";
        std::filesystem::create_directories(usbPort);
        m.SetDriver(usbPort, "usb-serial", "ftdi_sio");
        m.AddTty("ttyUSB0", usbPort);
        // A CDC ACM device that another program holds open.
        const auto acmDevice = m.Device("pci0000:00/0000:00:14.0/usb1/1-3");
        Write(acmDevice / "idVendor", "2341");
        Write(acmDevice / "idProduct", "0043");
        m.SetDriver(acmDevice / "1-3:1.0", "usb", "cdc_acm");
        m.AddTty("ttyACM0", acmDevice / "1-3:1.0");
        // The UART with the kernel's console, and a legacy port without one.
        const auto pnp = m.Device("pnp0/00:00");
        std::filesystem::create_directories(pnp);
        m.SetDriver(pnp, "pnp", "serial");
        m.AddTty("ttyS0", pnp, "4");
        const auto legacy = m.Device("platform/serial8250/serial8250:0/serial8250:0.ttyS1");
        std::filesystem::create_directories(legacy);
        m.SetDriver(legacy, "platform", "serial8250");
        m.AddTty("ttyS1", legacy, "0");

        m.AddNode("ttyUSB0", usb.SlavePath());
        m.AddNode("ttyACM0", acm.SlavePath());
        m.AddNode("ttyS0", uart.SlavePath());
        Link(m.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", m.dev / "ttyUSB0");
        m.AddProcess(4242, "tio", "/dev/ttyACM0");
        Write(m.proc / "4343/comm", "merovin");
        Write(m.proc / "locks", LockLine(4343, (m.dev / "ttyUSB0").string()));
        Write(m.proc / "consoles", ConsoleLine("ttyS0", uart.SlavePath()));

        // COM1 by the adapter's by-id name, COM3 by its node, COM4 the ACM
        // device; COM2 is left at /dev/ttyS1, which has no UART.
        WriteFile(settings,
            "[General]\nCOM=0\n[Ports]\nCOM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
            "COM3=/dev/ttyUSB0\nCOM4=/dev/ttyACM0\n");
    }
};

TEST_F(PortListCommands, BothCommandsPrintTheSameListWithTheSettingsComNumbers)
{
    const std::string expected
        = "/dev/ttyACM0  driver cdc_acm  usb 2341:0043  COM4  busy: held by tio (pid 4242)\n"
          "/dev/ttyS0  driver serial  free; system console (the kernel writes its messages to it)\n"
          "/dev/ttyUSB0  by-id usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  driver ftdi_sio  usb 0403:6001  "
          "serial A50285BI  COM1,COM3  busy: held by merovin (pid 4343)\n";
    const ProgramResult console = RunOnMachine(m, {BuiltProgram("merovin"), "--settings", settings, "--list-ports"});
    EXPECT_EQ(console.status, 0) << console.err;
    EXPECT_EQ(console.out, expected);
    const ProgramResult cli = RunOnMachine(m, {BuiltProgram("merovin-cli"), "--settings", settings, "ports"});
    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(cli.out, expected);
}

// The sharing program is a stand-in (tests/standin) that holds the port and
// listens on a socket of its own; the fake /proc shows its real process
// directory and the machine's sockets.
TEST_F(PortListCommands, ServedPortSaysWhereItIsShared)
{
    PtyPair served;
    served.CloseSlave();
    const auto port = m.Device("pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB1");
    std::filesystem::create_directories(port);
    m.SetDriver(port, "usb-serial", "ftdi_sio");
    m.AddTty("ttyUSB1", port);
    m.AddNode("ttyUSB1", served.SlavePath());
    const std::string share = home.Path("share.sock");
    ChildProcess standIn(
        {TestProgram("share_standin"), "--hold", served.SlavePath(), "--listen", share, "--name", "merovin-cli"});
    ASSERT_EQ(standIn.Line().value_or("(nothing)"), "ready");
    const std::string pid = std::to_string(standIn.Pid());
    // The stand-in as the fake /proc shows it: the port and its listening
    // socket among its descriptors. Its real process directory would not do
    // for a user who is not root: in the user namespace such a user's run
    // takes, the kernel hides the descriptors even of the user's own processes.
    const std::string inode = SocketInode(share);
    ASSERT_FALSE(inode.empty()) << "the stand-in listens at " << share;
    m.AddProcess(standIn.Pid(), "merovin-cli", "/dev/ttyUSB1");
    std::filesystem::create_symlink("socket:[" + inode + "]", m.proc / pid / "fd" / "4");
    std::filesystem::create_directory_symlink(".real/net", m.proc / "net");

    const ProgramResult text = RunOnMachine(m, {BuiltProgram("merovin-cli"), "--settings", settings, "ports"});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::string line
        = "/dev/ttyUSB1  driver ftdi_sio  busy: held by merovin-cli (pid " + pid + "); served, shared at " + share;
    const auto lines = Lines(text.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << text.out;
    const ProgramResult json
        = RunOnMachine(m, {BuiltProgram("merovin-cli"), "--settings", settings, "--json", "ports"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"share\": \"" + share + "\""), std::string::npos) << json.out;
}

}  // namespace
