// A device server's port as the network channel drives it, against a small
// server scripted here on 127.0.0.1: the RFC 2217 negotiation with servers
// that agree, refuse or answer oddly; Telnet escaping both ways; a raw
// connection's bytes as they are, and a Unix socket's with its listener
// checked; the plain reasons of a failed connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Ser2net.h"  // FreeLoopbackPort
#include "StatusCheck.h"
#include "TempDir.h"
#include "UnixListener.h"
#include "channels/ChnNetW.h"
#include "platform/Events.h"
#include "platform/NetAddress.h"
#include "platform/NetConnect.h"
#include "platform/NetDevice.h"
#include "platform/PortMap.h"

namespace {

using namespace std::chrono_literals;

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(char(c));
    return s;
}

std::string Option(int verb, int option) { return Bytes({0xFF, verb, option}); }
// The server's answer to a COM-PORT-OPTION setting: IAC SB 44 command+100 value IAC SE.
std::string Answer(int command, const std::string& value)
{
    return Bytes({0xFF, 0xFA, 44, 100 + command}) + value + Bytes({0xFF, 0xF0});
}

const std::string Agree = Option(0xFD, 44) + Option(0xFD, 0) + Option(0xFB, 0);
const std::string Settings9600
    = Answer(1, Bytes({0, 0, 0x25, 0x80})) + Answer(2, "\x08") + Answer(3, "\x01") + Answer(4, "\x01");

// A listening socket on a free port of 127.0.0.1 with the given backlog.
int LoopbackListener(int backlog, int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// One connection on a port of 127.0.0.1: accepted, then handed to the script.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(ScriptedServer&)> script)
    {
        listener_ = LoopbackListener(1, port_);
        thread_ = std::thread([this, script] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1)
                return;
            fd_ = accept(listener_, nullptr, nullptr);
            script(*this);
            close(fd_);
        });
    }
    ~ScriptedServer()
    {
        thread_.join();
        close(listener_);
    }

    std::string Text(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_); }

    void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until what came contains `part` `times` times, the client has
    // closed, or 5 s have passed.
    void ReadUntil(const std::string& part, int times = 1)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (Occurrences(part) < times && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            char buf[256];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            std::lock_guard<std::mutex> hold(lock_);
            received_.append(buf, size_t(n));
            came_.notify_all();
        }
    }
    // Waits up to 2 s until what came contains `part`; true when it does.
    bool Got(const std::string& part)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return came_.wait_for(hold, 2s, [&] { return received_.find(part) != std::string::npos; });
    }
    void ReadToEnd() { ReadUntil(std::string(1, '\0'), 1 << 30); }
    std::string Received()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }

private:
    int Occurrences(const std::string& part)
    {
        std::lock_guard<std::mutex> hold(lock_);
        int n = 0;
        for (size_t at = received_.find(part); at != std::string::npos; at = received_.find(part, at + part.size()))
            ++n;
        return n;
    }

    int listener_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable came_;
    std::string received_;
};

const platform::SerialLine Line9600{9600, 8, platform::SerialParity::None, 1};
const std::string SubEnd = Bytes({0xFF, 0xF0});

// Waits up to 2 s for `count` data bytes from the device.
std::string ReadData(platform::NetDevice& device, size_t count)
{
    std::string data;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (data.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{device.Handle(), POLLIN, 0};
        poll(&p, 1, 20);
        uint32_t waiting = 0;
        if (!device.ReadInputQueue(waiting))
            break;
        uint8_t b;
        while (device.ReadByte(b))
            data.push_back(char(b));
    }
    return data;
}

struct NegotiationCase {
    const char* name;
    std::string options;  // the server's words after the client's requests
    bool closes;          // then it hangs up
    std::string answers;  // its answers to the four settings ("" none)
    const char* failure;  // part of the failure text; nullptr when the settings are agreed
};

class Rfc2217Negotiation : public ::testing::TestWithParam<NegotiationCase> { };

TEST_P(Rfc2217Negotiation, AgreesOrSaysWhy)
{
    const NegotiationCase& c = GetParam();
    ScriptedServer server([&](ScriptedServer& s) {
        s.ReadUntil(Option(0xFB, 44));
        // Byte by byte, so that commands arrive split over reads.
        for (char b : c.options) {
            s.Send(std::string(1, b));
            std::this_thread::sleep_for(1ms);
        }
        if (c.closes)
            return;
        s.ReadUntil(SubEnd, 4);
        s.Send(c.answers);
        s.ReadToEnd();
    });
    platform::NetDevice device;
    ASSERT_TRUE(Done(device.Open(server.Text("rfc2217"))));
    const platform::Status agreed = device.ApplyLine(Line9600);
    if (c.failure) {
        EXPECT_FALSE(agreed);
        EXPECT_NE(agreed.Reason().find(c.failure), std::string::npos) << agreed.Reason();
        EXPECT_EQ(agreed.Reason().rfind(server.Text("rfc2217") + ": ", 0), 0u) << agreed.Reason();
    } else {
        EXPECT_TRUE(Done(agreed));
    }
    device.Close();
    const std::string got = server.Received();
    for (const std::string& request : {Option(0xFB, 0), Option(0xFD, 0), Option(0xFB, 44)})
        EXPECT_NE(got.find(request), std::string::npos) << "binary both ways and the COM port option are asked for";
    if (!c.answers.empty()) {
        // 9600 as four bytes, most significant first; 8 bits; no parity (1); one stop bit (1).
        const std::string asked = Bytes({0xFF, 0xFA, 44, 1, 0, 0, 0x25, 0x80, 0xFF, 0xF0, 0xFF, 0xFA, 44, 2, 8, 0xFF,
            0xF0, 0xFF, 0xFA, 44, 3, 1, 0xFF, 0xF0, 0xFF, 0xFA, 44, 4, 1, 0xFF, 0xF0});
        EXPECT_NE(got.find(asked), std::string::npos);
    }
    if (c.options.find(Option(0xFD, 24)) != std::string::npos) {
        EXPECT_NE(got.find(Option(0xFC, 24)), std::string::npos) << "an option not asked for is refused (WONT)";
        EXPECT_NE(got.find(Option(0xFE, 1)), std::string::npos) << "an offer not asked for is refused (DONT)";
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Rfc2217Negotiation,
    ::testing::Values(NegotiationCase{"agrees", Agree, false, Settings9600, nullptr},
        NegotiationCase{"odd_but_sound",
            Option(0xFD, 24) + Option(0xFB, 1) + Bytes({0xFF, 0xF1}) + Agree + Answer(7, "\x00") + "\x55", false,
            Answer(1, Bytes({0, 0})) + Settings9600, nullptr},
        NegotiationCase{"refuses_com_port", Option(0xFE, 44) + Option(0xFD, 0) + Option(0xFB, 0), false, "",
            "refuses the COM port option"},
        NegotiationCase{"refuses_binary", Option(0xFD, 44) + Option(0xFD, 0) + Option(0xFC, 0), false, "",
            "refuses the COM port option (RFC 2217) with binary"},
        NegotiationCase{"other_speed", Agree, false,
            Answer(1, Bytes({0, 0, 0x4B, 0})) + Answer(2, "\x08") + Answer(3, "\x01") + Answer(4, "\x01"),
            "the server set 19200 bit/s instead of 9600"},
        NegotiationCase{"other_parity", Agree, false,
            Answer(1, Bytes({0, 0, 0x25, 0x80})) + Answer(2, "\x08") + Answer(3, "\x03") + Answer(4, "\x01"),
            "the server set even parity instead of no parity"},
        NegotiationCase{"seven_bits", Agree, false,
            Answer(1, Bytes({0, 0, 0x25, 0x80})) + Answer(2, "\x07") + Answer(3, "\x01") + Answer(4, "\x01"),
            "7 data bits instead of 8"},
        NegotiationCase{"no_answers", Agree, false, Bytes({0xFF, 0xF1}), "did not agree to the line settings"},
        NegotiationCase{"hangs_up", Option(0xFD, 44), true, "", "closed the connection"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetDevice, TelnetEscapingBothWaysAndRawBytesAsTheyAre)
{
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "RFC 2217" : "raw TCP");
        // An answer-like stream with 0xFF in it; with Telnet, the 0xFF doubled
        // and a NOP and a modem-state notification among the data.
        const std::string data = Bytes({0x03, 0x30, 0xFF, 0x0D, 0x71});
        const std::string sent = telnet
            ? Bytes({0x03, 0x30, 0xFF, 0xFF, 0xFF, 0xF1, 0x0D, 0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0, 0x71})
            : data;
        const std::string frame = Bytes({0x01, 0x30, 0xFF, 0x0D, 0x3C});
        ScriptedServer server([&](ScriptedServer& s) {
            if (telnet) {
                s.ReadUntil(Option(0xFB, 44));
                s.Send(Agree);
                s.ReadUntil(SubEnd, 4);
                s.Send(Settings9600);
            }
            s.Send(sent);
            s.ReadToEnd();
        });
        platform::NetDevice device;
        ASSERT_TRUE(Done(device.Open(server.Text(telnet ? "rfc2217" : "tcp"))));
        ASSERT_TRUE(Done(device.ApplyLine(Line9600)));
        EXPECT_EQ(ReadData(device, data.size()), data);
        size_t taken = 0;
        EXPECT_TRUE(device.WriteBlock(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), taken));
        EXPECT_EQ(taken, frame.size());
        const std::string wire = telnet ? Bytes({0x01, 0x30, 0xFF, 0xFF, 0x0D, 0x3C}) : frame;
        server.Got(wire);  // the frame reached the server (the check is below)
        device.Close();
        const std::string got = server.Received();
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), wire.size())), wire);
    }
}

TEST(NetDevice, ServerThatClosesIsLost)
{
    // The server answers the request with one byte and hangs up. (A byte it
    // sent before the request could be dropped: opening purges the input.)
    ScriptedServer server([](ScriptedServer& s) {
        s.ReadUntil("\x01");
        s.Send("\x03");
    });
    TChnNet channel;
    platform::SetPortDevice(7, server.Text("tcp"));
    channel.SetParam("NAM=NET COM=7 BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF");
    channel.Open();
    ASSERT_EQ(channel.GetCtlError(), 0) << channel.OpenFailure();
    channel.Connect();
    const uint8_t request = 0x01;
    channel.Write(&request, 1);
    ASSERT_EQ(channel.GetTxError(), 0);
    // The byte the server sent before it closed is still handed out.
    const auto end = std::chrono::steady_clock::now() + 2s;
    const auto awaitDevice = [&] {  // readable, also at the hang-up
        pollfd p{channel.ReadyHandle(), POLLIN, 0};
        poll(&p, 1, 20);
    };
    while (channel.RxEmpty() && std::chrono::steady_clock::now() < end)
        awaitDevice();
    EXPECT_EQ(channel.ReadChar(), 0x03);
    while (!channel.DeviceLost() && std::chrono::steady_clock::now() < end)
        awaitDevice();
    EXPECT_TRUE(channel.DeviceLost());
    channel.Close();
    platform::SetPortDevice(7, "");
}

TEST(NetDevice, FailuresSayWhyInPlainWords)
{
    const std::string closed = "tcp://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    TempDir temp;
    const std::string stale = temp.Path("stale.sock");  // a socket's file that nobody listens on
    UnixListener(stale).CloseLeavingFile();
    const struct {
        std::string text;
        std::string failure;
    } cases[] = {
        {closed, closed + ": connection refused"},
        {"tcp://127.0.0.1", "tcp://127.0.0.1: no port number (HOST:PORT)"},
        {"tcp://127.0.0.1:0", "tcp://127.0.0.1:0: the port must be a number from 1 to 65535"},
        {"rfc2217://127.0.0.1:65536", "rfc2217://127.0.0.1:65536: the port must be a number from 1 to 65535"},
        {"tcp://bad_host!:4001", "tcp://bad_host!:4001: not a host name or address"},
        {"tcp://:4001", "tcp://:4001: not a host name or address"},
        {"unix:" + stale, "unix:" + stale + ": connection refused"},
        {"unix:" + temp.Path("none.sock"), "unix:" + temp.Path("none.sock") + ": No such file or directory"},
        {"unix:share.sock", "unix:share.sock: the socket's path must be absolute (unix:/PATH)"},
        {"unix:/" + std::string(107, 'a'),
            "unix:/" + std::string(107, 'a') + ": the socket's path is longer than 107 bytes"},
        {"unix:/tmp/\x1b[2J.sock", "unix:/tmp/\x1b[2J.sock: the socket's path holds a control character"},
    };
    for (const auto& c : cases) {
        platform::NetDevice device;
        const platform::Status opened = device.Open(c.text);
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.Reason(), c.failure);
    }
}

// Stands in for the window's event loop: every wait handed to it is counted
// and ends after at most 10 ms, as if a window event had been handled.
class CountingPump : public platform::EventPump {
public:
    int waits = 0;
    void ProcessPending() override { }
    bool WaitForEvents(int fd, uint32_t ms) override
    {
        ++waits;
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, int(std::min<uint32_t>(ms, 10))) == 1;
    }
    bool WaitForEventsMicros(int fd, uint32_t us) override { return WaitForEvents(fd, (us + 999) / 1000); }
};

// A listener whose accept queue is full drops the next connection's SYN:
// the connect neither succeeds nor fails, and only the bound ends it.
TEST(NetConnect, ConnectThatHangsIsBoundedAndHandsItsWaitToTheEventLoop)
{
    int port = 0;
    const int listener = LoopbackListener(0, port);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    std::vector<int> queued;  // never accepted: they fill the queue
    for (int i = 0; i < 2; ++i) {
        queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The queue is full once it holds a connection (backlog 0); for a
    // listening socket the kernel reports its length as tcpi_unacked.
    const auto queueLength = [listener] {
        tcp_info info{};
        socklen_t n = sizeof info;
        return getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 ? info.tcpi_unacked : 0u;
    };
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (queueLength() < 1 && std::chrono::steady_clock::now() < end) {
        pollfd p{queued.front(), POLLOUT, 0};  // its handshake ends the wait
        poll(&p, 1, 20);
    }
    ASSERT_GE(queueLength(), 1u) << "the listener's queue did not fill";

    CountingPump pump;
    platform::SetEventPump(&pump);
    platform::NetTarget target{platform::NetProtocol::RawTcp, "127.0.0.1", std::to_string(ntohs(a.sin_port)), {}};
    const platform::Result<int> connected = platform::ConnectToServer(target, {3000, 300});
    platform::SetEventPump(nullptr);

    EXPECT_FALSE(connected);
    EXPECT_EQ(connected.Reason(), "no answer within 1 s");
    EXPECT_GE(pump.waits, 10) << "the window's events were handled while the connection was awaited";
    if (connected)
        close(*connected);
    for (int q : queued)
        close(q);
    close(listener);
}

// A name (here from /etc/hosts, so nothing leaves the machine) is looked up
// in the resolver's thread, and every address it gives is tried in turn.
TEST(NetConnect, NameIsLookedUpAndItsAddressesTried)
{
    ScriptedServer server([](ScriptedServer& s) { s.ReadToEnd(); });
    const std::string text = server.Text("tcp");
    platform::NetDevice device;
    EXPECT_TRUE(Done(device.Open("tcp://localhost" + text.substr(text.rfind(':')))));
    device.Close();
}

TEST(NetAddress, SchemeDecidesBeforeAnyPathCheck)
{
    const struct {
        const char* text;
        bool network;
        platform::NetProtocol protocol;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"tcp://board-hall.local:4001", true, platform::NetProtocol::RawTcp, "board-hall.local", "4001", ""},
        {"RFC2217://10.0.0.7:2001", true, platform::NetProtocol::Rfc2217, "10.0.0.7", "2001", ""},
        {"rfc2217://[fe80::1]:4001", true, platform::NetProtocol::Rfc2217, "fe80::1", "4001", ""},
        {"unix:/run/merovin/ttyUSB0.sock", true, platform::NetProtocol::Unix, "", "", "/run/merovin/ttyUSB0.sock"},
        {"UNIX:/tmp/a b:c.sock", true, platform::NetProtocol::Unix, "", "", "/tmp/a b:c.sock"},
        {"/dev/ttyUSB0", false, platform::NetProtocol::RawTcp, "", "", ""},
        {"tcp:/dev/ttyS0", false, platform::NetProtocol::RawTcp, "", "", ""},
        {"/dev/unix:0", false, platform::NetProtocol::RawTcp, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::IsNetworkDeviceText(c.text), c.network);
        EXPECT_STREQ(KindForDevice(c.text), c.network ? "NET" : "COM");
        const platform::Result<platform::NetTarget> target = platform::ParseNetDeviceText(c.text);
        EXPECT_EQ(target.Ok(), c.network) << target.Reason();
        if (c.network && target) {
            EXPECT_EQ(target->protocol, c.protocol);
            EXPECT_EQ(target->host, c.host);
            EXPECT_EQ(target->port, c.port);
            EXPECT_EQ(target->path, c.path);
        }
    }
}

// A line another program shares on a Unix socket: its bytes as they are both
// ways, no line settings, and a listener other than the one required refused.
TEST(NetDevice, UnixSocketCarriesBytesAsTheyAreAndIsCheckedForItsListener)
{
    TempDir temp;
    const std::string path = temp.Path("share.sock");
    UnixListener listener(path);
    const std::string answer = Bytes({0x03, 0x30, 0xFF, 0x0D, 0x71});
    const std::string frame = Bytes({0x01, 0x30, 0xFF, 0x0D, 0x3C});
    {
        platform::NetDevice device;
        device.RequirePeer(int(::getpid()));  // this test listens
        ASSERT_TRUE(Done(device.Open("unix:" + path)));
        const int server = listener.Accept();
        ASSERT_GE(server, 0);
        EXPECT_TRUE(Done(device.ApplyLine(Line9600)));
        EXPECT_EQ(send(server, answer.data(), answer.size(), 0), ssize_t(answer.size()));
        EXPECT_EQ(ReadData(device, answer.size()), answer);
        size_t taken = 0;
        EXPECT_TRUE(device.WriteBlock(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), taken));
        std::string got(frame.size(), '\0');
        EXPECT_EQ(recv(server, got.data(), got.size(), MSG_WAITALL), ssize_t(frame.size()));
        EXPECT_EQ(got, frame);
        close(server);
    }
    platform::NetDevice device;
    const int holder = int(::getppid());
    device.RequirePeer(holder);
    const platform::Status opened = device.Open("unix:" + path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.Reason(),
        "unix:" + path + ": its listener is pid " + std::to_string(::getpid()) + ", not pid " + std::to_string(holder)
            + ", which holds the port");
    EXPECT_FALSE(device.IsOpen());
}

}  // namespace
