// The port list, read from a sysfs, /dev and /proc tree made in a temporary
// directory: ttys with and without hardware, drivers behind the serial-base
// bus, USB ids, by-id links, holders, the system console, permissions and
// the COM numbers of the settings. The device nodes are pseudo-terminals.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "FakeMachine.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "platform/PortMap.h"
#include "platform/SerialPorts.h"

namespace {

namespace fs = std::filesystem;
using namespace fakemachine;

class PortList : public ::testing::Test {
protected:
    FakeMachine m;
    PtyPair usb, acm, uart, extra;
    platform::PortSurvey survey;

    void SetUp() override
    {
        // A USB adapter: the tty below the usb-serial port below the interface
        // below the USB device, which carries the ids.
        const fs::path usbDevice = m.Device("pci0000:00/0000:00:14.0/usb1/1-2");
        Write(usbDevice / "idVendor", "0403");
        Write(usbDevice / "idProduct", "6001");
        Write(usbDevice / "serial", "A50285BI");
        const fs::path usbPort = usbDevice / "1-2:1.0" / "ttyUSB0";
        fs::create_directories(usbPort);
        m.SetDriver(usbPort, "usb-serial", "ftdi_sio");
        m.AddTty("ttyUSB0", usbPort);
        // ftdi_sio shows its latency timer through the usb-serial bus; the
        // console that holds the adapter has asked for low latency.
        Write(m.sys / "bus/usb-serial/devices/ttyUSB0/latency_timer", "1");

        // A CDC ACM device without a serial number: the tty hangs below the interface.
        const fs::path acmDevice = m.Device("pci0000:00/0000:00:14.0/usb1/1-3");
        Write(acmDevice / "idVendor", "2341");
        Write(acmDevice / "idProduct", "0043");
        m.SetDriver(acmDevice / "1-3:1.0", "usb", "cdc_acm");
        m.AddTty("ttyACM0", acmDevice / "1-3:1.0");

        // A motherboard UART as Linux 6.5 and later show it: tty below a
        // serial-base port below a serial-base controller below the PNP device.
        const fs::path pnp = m.Device("pnp0/00:00");
        fs::create_directories(pnp);
        m.SetDriver(pnp, "pnp", "serial");
        m.SetDriver(pnp / "00:00:0", "serial-base", "ctrl");
        m.SetDriver(pnp / "00:00:0/00:00:0.0", "serial-base", "port");
        m.AddTty("ttyS0", pnp / "00:00:0/00:00:0.0", "4");

        // Legacy ports of the 8250 driver: ttyS1 has no UART; ttyS2 and ttyS10
        // have one (and must come in that order); ttyS10 has no node in /dev.
        for (const auto& [name, type] : {std::pair{"ttyS1", "0"}, {"ttyS2", "4"}, {"ttyS10", "4"}}) {
            const fs::path d = m.Device(std::string("platform/serial8250/serial8250:0/serial8250:0.") + name);
            fs::create_directories(d);
            m.SetDriver(d, "platform", "serial8250");
            m.AddTty(name, d, type);
        }

        // A virtual console: no device.
        fs::create_directories(m.sys / "devices/virtual/tty/tty0");
        Link(m.sys / "class/tty/tty0", m.sys / "devices/virtual/tty/tty0");

        m.AddNode("ttyUSB0", usb.SlavePath());
        m.AddNode("ttyACM0", acm.SlavePath());
        m.AddNode("ttyS0", uart.SlavePath());
        m.AddNode("ttyS1", extra.SlavePath());
        // ttyS2: a plain file owned by a group that may read and write it.
        std::ofstream(m.dev / "ttyS2").put('\n');
        Link(m.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", m.dev / "ttyUSB0");
        // A device that only its by-id link names (not in sysfs).
        m.AddNode("ttyX9", extra.SlavePath());
        Link(m.dev / "serial/by-id/usb-Acme_Widget-if00", m.dev / "ttyX9");

        // tio has the ACM device open; merovin (pid 4343) holds a lock on the
        // adapter's node, a waiter (pid 99) does not count; the kernel's
        // console is the UART.
        m.AddProcess(4242, "tio", m.dev / "ttyACM0");
        Write(m.proc / "4343/comm", "merovin");
        Write(m.proc / "locks",
            LockLine(4343, (m.dev / "ttyUSB0").string()) + "\n" + LockLine(99, (m.dev / "ttyX9").string(), "-> "));
        Write(m.proc / "consoles", ConsoleLine("ttyS0", uart.SlavePath()));

        survey.sysRoot = m.sys.string();
        survey.devRoot = m.dev.string();
        survey.procRoot = m.proc.string();
        survey.shareDir = m.dir.Path("run");  // no share anywhere
        // COM1 through the by-id link, COM3 by the node: both are the adapter.
        // COM5 and COM7 the same device server, COM6 another (not contacted).
        survey.comDevices = {(m.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string(),
            (m.dev / "ttyACM0").string(), (m.dev / "ttyUSB0").string(), "/nonexistent/ttyS3",
            "rfc2217://hall-board:4001", "tcp://10.0.0.7:2001", "rfc2217://hall-board:4001"};
        const std::string denied = (m.dev / "ttyS2").string();
        survey.mayOpen = [denied](const std::string& path) { return path != denied; };
    }

    std::string Dev(const std::string& name) const { return (m.dev / name).string(); }
};

// A group other than root's that this user may give a file it owns, for the
// permission hint: any such group for root, the user's own group otherwise.
const group* SomeGroup()
{
    if (::geteuid() != 0)
        return ::getegid() != 0 ? ::getgrgid(::getegid()) : nullptr;
    ::setgrent();
    const group* g = nullptr;
    while ((g = ::getgrent()) != nullptr && g->gr_gid == 0) { }
    ::endgrent();
    return g;
}

TEST_F(PortList, EveryDeviceWithHardwareWithWhatIsKnownOfIt)
{
    const group* g = SomeGroup();
    ASSERT_NE(g, nullptr) << "no group other than root's to give the device";
    const std::string groupName = g->gr_name;
    ASSERT_EQ(::chown(Dev("ttyS2").c_str(), uid_t(-1), g->gr_gid), 0);
    ASSERT_EQ(::chmod(Dev("ttyS2").c_str(), 0660), 0);

    const auto ports = platform::ListSerialPorts(survey);
    const std::vector<std::string> expected = {
        Dev("ttyACM0") + "  driver cdc_acm  usb 2341:0043  COM2  busy: held by tio (pid 4242)",
        Dev("ttyS0") + "  driver serial  free; system console (the kernel writes its messages to it)",
        Dev("ttyS2") + "  driver serial8250  not permitted: join the group " + groupName + " (as root: adduser "
            + getpwuid(getuid())->pw_name + " " + groupName + ", then log in again)",
        Dev("ttyS10") + "  driver serial8250  no device node",
        Dev("ttyUSB0")
            + "  by-id usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  driver ftdi_sio  usb 0403:6001  serial A50285BI  "
              "latency timer 1 ms (low latency on)  COM1,COM3  busy: held by merovin (pid 4343)",
        Dev("ttyX9") + "  by-id usb-Acme_Widget-if00  free",
        "rfc2217://hall-board:4001  COM5,COM7  device server on the network, RFC 2217",
        "tcp://10.0.0.7:2001  COM6  device server on the network, raw TCP",
    };
    EXPECT_EQ(platform::PortListLines(ports), expected);

    ASSERT_EQ(ports.size(), expected.size());
    EXPECT_EQ(ports[4].serial, "A50285BI");
    EXPECT_EQ(ports[4].comNumbers, (std::vector<int>{1, 3}));
    EXPECT_FALSE(ports[2].permitted);
    EXPECT_EQ(ports[2].groupToJoin, groupName);
}

TEST_F(PortList, NoGroupToJoinWhenOnlyTheOwnerMayUseTheDevice)
{
    ASSERT_EQ(::chmod(Dev("ttyS2").c_str(), 0600), 0);
    const auto ports = platform::ListSerialPorts(survey);
    ASSERT_GE(ports.size(), 3u);
    EXPECT_EQ(platform::PortStatusText(ports[2]), "not permitted for this user");
}

TEST(PortListEmpty, SaysSoInOneLine)
{
    TempDir empty;
    platform::PortSurvey survey;
    survey.sysRoot = empty.Path("sys");
    survey.devRoot = empty.Path("dev");
    survey.procRoot = empty.Path("proc");
    const auto ports = platform::ListSerialPorts(survey);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(platform::PortListLines(ports), std::vector<std::string>{"no serial devices found"});
}

// The same through the machine's own /proc: this process holding a port open
// (as a console does) makes it busy, and a lock alone is seen too.
TEST(PortUse, OwnProcessHoldingAPortShowsAsItsHolder)
{
    PtyPair held, idle;
    const auto uses = platform::FindPortUse("/proc", {held.SlavePath(), idle.SlavePath()});
    ASSERT_EQ(uses.size(), 2u);
    ASSERT_EQ(uses[0].holders.size(), 1u);
    EXPECT_EQ(uses[0].holders[0].pid, int(::getpid()));
    EXPECT_EQ(uses[0].holders[0].program, "core_tests");
    EXPECT_FALSE(uses[0].systemConsole);

    idle.CloseSlave();
    const auto after = platform::FindPortUse("/proc", {idle.SlavePath()});
    EXPECT_TRUE(after[0].holders.empty()) << "the master side alone does not hold the port";
}

}  // namespace

// The machine's console, as a /proc/consoles of the test's own names it: not
// opened for a COM number by default, opened when [Ports] names it.
TEST(MayOpenPort, TheConsoleOnlyWhenThePortsSectionNamesIt)
{
    struct stat st { };
    if (::stat("/dev/ttyS0", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/ttyS0 to be COM1's default device";
    TempDir proc;
    const std::string named = "ttyS0                -W- (EC  p a)    " + std::to_string(major(st.st_rdev)) + ":"
        + std::to_string(minor(st.st_rdev)) + "\n";
    struct Case {
        const char* what;
        std::string consoles;
        std::string mapped;  // COM1= of [Ports]
        bool refused;
    };
    const Case cases[] = {
        {"the console by default", named, "", true},
        {"the console named in [Ports]", named, "/dev/ttyS0", false},
        {"another console", "tty0                 -WU (EC  p  )    4:1\n", "", false},
        {"no consoles file", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(proc.Path("consoles"));
        if (!c.consoles.empty())
            WriteFile(proc.Path("consoles"), c.consoles);
        platform::ClearPortDevices();
        platform::SetPortDevice(1, c.mapped);
        const platform::Status allowed = platform::MayOpenPort(1, proc.Dir());
        const std::string& why = allowed.Reason();
        EXPECT_EQ(!allowed, c.refused) << why;
        if (c.refused) {
            EXPECT_NE(why.find("machine's console"), std::string::npos) << why;
            EXPECT_NE(why.find("COM1=/dev/ttyS0"), std::string::npos) << why;
        }
    }
    platform::ClearPortDevices();
}
