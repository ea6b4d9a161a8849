// The port list, read from a sysfs, /dev and /proc tree made in a temporary
// directory: ttys with and without hardware, drivers behind the serial-base
// bus, USB ids, by-id links, holders, the system console, permissions and
// the COM numbers of the settings. The device nodes are pseudo-terminals.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "PtyPair.h"
#include "TempDir.h"
#include "platform/SerialPorts.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// A relative link, as sysfs and udev make them, so that the tree can be read
// wherever it lies.
void Link(const fs::path& link, const fs::path& target)
{
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
}

// A fake machine: sysfs under sys/, device nodes under dev/, processes under proc/.
class FakeMachine {
public:
    TempDir dir;
    fs::path sys = dir.Path("sys");
    fs::path dev = dir.Path("dev");
    fs::path proc = dir.Path("proc");

    fs::path Device(const std::string& rel) const { return sys / "devices" / rel; }

    // A tty of class tty whose device is `device`; its driver is set on the device.
    void AddTty(const std::string& name, const fs::path& device, const char* type = nullptr)
    {
        const fs::path tty = device / "tty" / name;
        fs::create_directories(tty);
        Link(tty / "device", device);
        if (type)
            Write(tty / "type", type);
        Link(sys / "class" / "tty" / name, tty);
    }
    void SetDriver(const fs::path& device, const std::string& bus, const std::string& driver)
    {
        const fs::path d = sys / "bus" / bus / "drivers" / driver;
        fs::create_directories(d);
        Link(device / "driver", d);
        fs::create_directories(sys / "bus" / bus);
        Link(device / "subsystem", sys / "bus" / bus);
    }
    // The device node: a link to a pseudo-terminal standing in for the port.
    void AddNode(const std::string& name, const std::string& ptyPath)
    {
        fs::create_directories(dev);
        fs::create_symlink(ptyPath, dev / name);
    }
    void AddProcess(int pid, const std::string& program, const fs::path& openFile)
    {
        Write(proc / std::to_string(pid) / "comm", program);
        fs::create_directories(proc / std::to_string(pid) / "fd");
        fs::create_symlink(openFile, proc / std::to_string(pid) / "fd" / "3");
    }
};

// The /proc/locks line of a flock on the file at path, as the kernel writes it.
std::string LockLine(int pid, const std::string& path, const char* waiter = "")
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    char line[160];
    std::snprintf(line, sizeof line, "1: %sFLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF", waiter, pid,
        major(st.st_dev), minor(st.st_dev), (unsigned long long)st.st_ino);
    return line;
}

std::string ConsoleLine(const std::string& name, const std::string& path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return name + "                -W- (EC  p a)    " + std::to_string(major(st.st_rdev)) + ":"
        + std::to_string(minor(st.st_rdev));
}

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
        // COM1 through the by-id link, COM3 by the node: both are the adapter.
        survey.comDevices = {(m.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string(),
            (m.dev / "ttyACM0").string(), (m.dev / "ttyUSB0").string(), "/nonexistent/ttyS3"};
        const std::string denied = (m.dev / "ttyS2").string();
        survey.mayOpen = [denied](const std::string& path) { return path != denied; };
    }

    std::string Dev(const std::string& name) const { return (m.dev / name).string(); }
};

// A group other than root's, for the permission hint.
const group* SomeGroup()
{
    ::setgrent();
    const group* g = nullptr;
    while ((g = ::getgrent()) != nullptr && g->gr_gid == 0) { }
    ::endgrent();
    return g;
}

TEST_F(PortList, EveryDeviceWithHardwareWithWhatIsKnownOfIt)
{
    const group* g = SomeGroup();
    ASSERT_NE(g, nullptr);
    const std::string groupName = g->gr_name;
    ASSERT_EQ(::chown(Dev("ttyS2").c_str(), 0, g->gr_gid), 0);
    ASSERT_EQ(::chmod(Dev("ttyS2").c_str(), 0660), 0);

    const auto ports = platform::ListSerialPorts(survey);
    const std::vector<std::string> expected = {
        Dev("ttyACM0") + "  driver cdc_acm  usb 2341:0043  COM2  busy: held by tio (pid 4242)",
        Dev("ttyS0") + "  driver serial  free; system console (the kernel writes its messages to it)",
        Dev("ttyS2") + "  driver serial8250  not permitted: join the group " + groupName + " (usermod -aG " + groupName
            + " $USER, then log in again)",
        Dev("ttyS10") + "  driver serial8250  no device node",
        Dev("ttyUSB0")
            + "  by-id usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  driver ftdi_sio  usb 0403:6001  serial A50285BI  "
              "latency timer 1 ms (low latency on)  COM1,COM3  busy: held by merovin (pid 4343)",
        Dev("ttyX9") + "  by-id usb-Acme_Widget-if00  free",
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
