/*
 * Runs ser2net as a child that offers a serial device on a loopback TCP port. The constructor
 * picks the port and writes the configuration, Start launches the program and waits until it
 * listens, and Stop ends it and waits for the port to fall free. DeviceText names the same port in
 * the form that fits the mode.
 */
#include "Ser2net.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempDir.h"

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // The port in the address is still 0, so the kernel picks a free one and getsockname tells
    // which. A failure leaves the result at 0.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool ListensOnLoopback(int port)
{
    // "  0: 0100007F:1F90 00000000:0000 0A ..." : local address, remote, state (0A listen).
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char wanted[16];
    // The table pads ports to four hex digits, so 80 has to be written 0050 to match.
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    // The first line holds the column headings.
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // Looking in the table, unlike a trial connection, never shows up at the server as a
        // client.
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

bool Ser2net::Installed() { return access(Program(), X_OK) == 0; }

Ser2net::Ser2net(const std::string& dir, const std::string& device, Mode mode)
    : dir_(dir)
    , config_(dir + "/ser2net.yaml")
    , mode_(mode)
    , port_(FreeLoopbackPort())
{
    const std::string accepter
        = std::string(mode == Mode::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") + "127.0.0.1," + std::to_string(port_);
    // With kickolduser a new connection takes the place of the one before it instead of being
    // refused.
    WriteFile(config_,
        "connection: &board\n"
        "  accepter: "
            + accepter
            + "\n"
              "  connector: serialdev,"
            + device
            + ",9600n81,local\n"
              "  options:\n"
              "    kickolduser: true\n"
              "    mdns: false\n");
}

Ser2net::~Ser2net() { Stop(); }

std::string Ser2net::DeviceText() const
{
    return std::string(mode_ == Mode::Rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

bool Ser2net::Start()
{
    // -n: in the foreground, a child of the test; -u: no UUCP lock files in /var/lock.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Program(), "-n", "-u", "-c", config_, "-P", dir_ + "/ser2net.pid"});
    if (!process_->ok())
        return false;
    // Up to 500 looks 10 ms apart, about 5 seconds. After a false the child is still held, until
    // Stop or the destructor ends it.
    for (int i = 0; i < 500; ++i) {
        if (ListensOnLoopback(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Ser2net::Stop()
{
    // Makes Stop harmless before a Start and when repeated, as when the destructor follows it.
    if (!process_)
        return;
    process_->Signal(SIGTERM);
    process_->Wait();
    process_.reset();
    for (int i = 0; i < 500 && ListensOnLoopback(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
