// merovin-cli serve --share against the simulator: clients on the shared
// line speak the board's own frames; each gets its own answers and nothing
// else, a malformed frame never reaches the line, a client that goes in
// mid-exchange harms nobody, the socket lets in the device's group alone,
// and the device-server channel works through the TCP share unchanged.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "HeldClients.h"
#include "HttpClient.h"
#include "Frame.h"
#include "ProgramRun.h"
#include "Ser2net.h"  // FreeLoopbackPort
#include "ServedLine.h"
#include "Simulator.h"
#include "TempDir.h"
#include "protocol/Frames.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

sockaddr_un UnixAddress(const std::string& path)
{
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

// A client of the shared line, as a tool that talks to a device server
// would be: it writes request frames and reads answer frames.
class LineClient {
public:
    explicit LineClient(int fd)
        : fd_(fd)
    {
    }
    ~LineClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool Write(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    void Close()
    {
        ::close(fd_);
        fd_ = -1;
    }

    // The next answer frame, whole (03 address text 0D sum), or nothing
    // when none came within the time or the connection ended.
    std::optional<std::string> Answer(std::chrono::milliseconds within = 5000ms)
    {
        const auto end = Clock::now() + within;
        for (;;) {
            const size_t start = buffer_.find('\x03');
            const size_t cr = buffer_.find('\r', start == std::string::npos ? 0 : start);
            if (start != std::string::npos && cr != std::string::npos && cr + 1 < buffer_.size()) {
                const std::string frame = buffer_.substr(start, cr + 2 - start);
                buffer_.erase(0, cr + 2);
                return frame;
            }
            if (!Fill(end))
                return std::nullopt;
        }
    }

    // Whether serve closed the connection within the time (what came before
    // the end is kept).
    bool Closed(std::chrono::milliseconds within = 5000ms)
    {
        const auto end = Clock::now() + within;
        while (Fill(end)) { }
        return ended_;
    }

    // Whether serve hung up within the time, without reading what it sent.
    bool HungUpUnread(std::chrono::milliseconds within)
    {
        pollfd p{fd_, 0, 0};
        return ::poll(&p, 1, int(within.count())) == 1 && (p.revents & POLLHUP);
    }

    // Whether nothing came within the time (the connection still open).
    bool Silent(std::chrono::milliseconds within)
    {
        const size_t had = buffer_.size();
        const auto end = Clock::now() + within;
        while (Fill(end)) { }
        return !ended_ && buffer_.size() == had;
    }

private:
    // Reads what comes before the end time; false at the time, or at the end of the connection.
    bool Fill(Clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (ended_ || left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char bytes[512];
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(bytes, size_t(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

// The temperature answer of a steady simulated board at address A: 23.00 + A
// degrees, four hexadecimal digits units first.
std::string TemperatureFrame(int address)
{
    const int hundredths = 2300 + 100 * address;
    std::string text = "T";
    for (int i = 0; i < 4; ++i)
        text += "0123456789ABCDEF"[(hundredths >> (4 * i)) & 0xF];
    const sim::Bytes frame = sim::BuildAnswerFrame(char('0' + address), text);
    return std::string(frame.begin(), frame.end());
}

std::string Request(int address, const std::string& text) { return Board::RequestFrame(char('0' + address), text); }

class ServeShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Others may pass through the test's directory to reach the socket:
        // the socket's own mode is what lets them in or not.
        ASSERT_EQ(::chmod(dir.Dir().c_str(), 0711), 0);
        socketPath = dir.Path("line.sock");
    }

    void StartLine(std::vector<int> addresses, int turnaroundMs = 1)
    {
        sim::Options o;
        o.addresses = addresses;
        o.steady = true;
        o.baud = 0;
        o.turnaround_ms = turnaroundMs;
        board = std::make_unique<sim::Simulator>(o);
        board->Start();
        served = addresses;
    }

    std::vector<std::string> ServeArgs(
        const std::vector<std::string>& shares, const std::vector<std::string>& more = {}) const
    {
        std::string addresses;
        for (int a : served)
            addresses += (addresses.empty() ? "" : ",") + std::to_string(a);
        std::vector<std::string> args = {BuiltProgram("merovin-cli"), "--settings", dir.Path("none.ini"), "--port",
            board->DevicePath(), "--addresses", addresses, "--queries", "temp", "--log", dir.Path("serve.log")};
        for (const std::string& s : shares) {
            args.push_back("--share");
            args.push_back(s);
        }
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("serve");
        return args;
    }

    // serve, once it says it shares the line at every place asked for.
    void StartServe(const std::vector<std::string>& shares, const std::vector<std::string>& more = {})
    {
        serve = std::make_unique<ChildProcess>(ServeArgs(shares, more), ChildProcess::StderrWithStdout{});
        ASSERT_TRUE(serve->ok());
        for (size_t sharing = 0; sharing < shares.size();) {
            const auto line = serve->Line(10000ms);
            ASSERT_TRUE(line) << said;
            said += *line + "\n";
            sharing += line->find(": sharing the line at ") != std::string::npos;
        }
    }

    std::unique_ptr<LineClient> Connect()
    {
        auto c = std::make_unique<LineClient>(ConnectUnix(socketPath));
        EXPECT_TRUE(c->ok()) << std::strerror(errno);
        return c;
    }

    // Every frame on the line from index `from` on is well formed, for a
    // board of the line, and one of these texts (any, when none are given).
    void ExpectOnlyOnLine(size_t from, const std::set<std::string>& texts = {}) const
    {
        const auto frames = board->RecordedFrames();
        for (size_t i = from; i < frames.size(); ++i) {
            const sim::RequestFrame& f = frames[i].frame;
            EXPECT_TRUE(f.complete && f.checksum_ok && frames[i].address_ok && (texts.empty() || texts.count(f.text)))
                << "frame " << i << " on the line: " << sim::HexBytes(f.bytes);
        }
    }

    int Frames(const std::string& text, char address, size_t from = 0) const
    {
        return FramesTo(*board, text, address, from);
    }

    TempDir dir;
    std::string socketPath;
    std::vector<int> served;
    std::unique_ptr<sim::Simulator> board;
    std::unique_ptr<ChildProcess> serve;
    std::string said;
};

// Eight clients at once, each asking its own sequence of boards and
// queries, each get exactly their own answers, byte for byte where the
// simulator's answer is fixed.
TEST_F(ServeShareTest, EightClientsAtOnceGetOnlyTheirOwnAnswers)
{
    StartLine({0, 1, 2, 3});
    StartServe({socketPath});
    constexpr int Clients = 8;
    constexpr int Asks = 12;
    // What a client asks, by the letter of the answer it brings.
    const struct {
        const char* text;
        char letter;
    } asked[] = {{"I", 'T'}, {"H", 'V'}, {"1", 'C'}, {"3", 'S'}};
    std::vector<std::string> failures(Clients);
    std::vector<std::thread> threads;
    for (int k = 0; k < Clients; ++k)
        threads.emplace_back([&, k] {
            LineClient c(ConnectUnix(socketPath));
            if (!c.ok()) {
                failures[k] = "cannot connect";
                return;
            }
            for (int i = 0; i < Asks && failures[k].empty(); ++i) {
                const int address = (k + i) % 4;
                const auto& q = asked[(k * 3 + i) % 4];
                const std::string request = Request(address, q.text);
                if (!c.Write(request)) {
                    failures[k] = "cannot write";
                    break;
                }
                const auto answer = c.Answer();
                const std::string where
                    = "request " + std::to_string(i) + " (" + q.text + " to " + std::to_string(address) + ")";
                if (!answer)
                    failures[k] = where + ": no answer";
                else if (q.letter == 'T' && *answer != TemperatureFrame(address))
                    failures[k] = where + ": answered " + sim::HexBytes(sim::Bytes(answer->begin(), answer->end()));
                else if ((*answer)[1] != char('0' + address) || (*answer)[2] != q.letter)
                    failures[k] = where + ": answered " + sim::HexBytes(sim::Bytes(answer->begin(), answer->end()));
                else if (uint8_t(answer->back())
                    != Board::FrameSum(reinterpret_cast<const uint8_t*>(answer->data()) + 1, answer->size() - 2))
                    failures[k] = where + ": a bad checksum";
            }
            if (failures[k].empty() && !c.Silent(300ms))
                failures[k] = "more came than was asked for";
        });
    for (auto& t : threads)
        t.join();
    for (int k = 0; k < Clients; ++k)
        EXPECT_EQ(failures[k], "") << "client " << k;
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(5000ms), 0);
    struct stat st;
    EXPECT_NE(::lstat(socketPath.c_str(), &st), 0) << "the socket is removed at the end";
}

// A malformed frame never reaches the line and gets no answer: the frame
// after it is the first answered.
TEST_F(ServeShareTest, AMalformedFramePutsNothingOnTheLineAndGetsNoAnswer)
{
    StartLine({0, 3});
    StartServe({socketPath});
    std::string noCr = Request(0, "I");
    noCr.erase(noCr.size() - 2, 1);
    std::string control = Request(0,
        "0AB\x07"
        "C");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"bad checksum", Request(0, "I").substr(0, 4) + char(Request(0, "I").back() + 1)},
        {"unknown command", Request(0, "Z")},
        {"address 8", Board::RequestFrame('8', "I")},
        {"no CR", noCr},
        {"a control byte inside", control},
        {"too long", Request(0, "0" + std::string(130, 'x'))},
        {"OUT0 with three digits", Request(0, "L123")},
        {"the clock with eleven digits", Request(0, "2" + std::string(11, '1'))},
        {"a mode beyond O", Request(0, "JP")},
        {"stray bytes", "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = Connect();
        const size_t before = board->RecordedFrames().size();
        ASSERT_TRUE(client->Write(c.bytes + Request(3, "H")));
        const auto answer = client->Answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[1], '3');
        EXPECT_EQ((*answer)[2], 'V') << "the well-formed frame's answer comes first";
        EXPECT_TRUE(client->Silent(200ms));
        ExpectOnlyOnLine(before, {"I", "H"});
        EXPECT_EQ(Frames("H", '3', before), 1);
    }
}

// Three malformed frames in a row close the connection, and the log names
// the client; two, then a good one, do not.
TEST_F(ServeShareTest, ThreeMalformedFramesInARowCloseTheConnection)
{
    StartLine({0, 3});
    StartServe({socketPath});
    const std::string bad = Request(0, "Z");
    const std::string good = Request(0, "H");
    const struct {
        const char* what;
        std::string bytes;
        int answers;
        bool closed;
    } cases[] = {
        {"three in a row", bad + bad + bad, 0, true},
        {"stray bytes and two frames", "\xff\xfe" + bad + bad, 0, true},
        {"two, a good one, two", bad + bad + good + bad + bad + good, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = Connect();
        ASSERT_TRUE(client->Write(c.bytes));
        for (int i = 0; i < c.answers; ++i)
            EXPECT_TRUE(client->Answer()) << i;
        if (c.closed)
            EXPECT_TRUE(client->Closed());
        else
            EXPECT_TRUE(client->Silent(300ms));
    }
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    const std::string log = ReadFile(dir.Path("serve.log"));
    const std::string name = std::string(me->pw_name) + " (pid " + std::to_string(::getpid()) + ")";
    EXPECT_NE(log.find("closed the connection of " + name + " after 3 malformed frames in a row"), std::string::npos)
        << log;
    EXPECT_NE(log.find("(2 closed so since the start)"), std::string::npos) << log;
}

// A client writes more frames at once than the line lets wait (32): each
// waits in its buffer until the one before has ended, so none is refused as
// busy, and all are answered in the order written, each frame on the line
// after the one before.
TEST_F(ServeShareTest, AClientsNextFrameWaitsForItsFirst)
{
    StartLine({0, 3});
    StartServe({socketPath});
    auto client = Connect();
    const size_t before = board->RecordedFrames().size();
    constexpr int Count = 40;
    const struct {
        const char* text;
        char letter;
    } asked[] = {{"H", 'V'}, {"1", 'C'}, {"3", 'S'}};
    std::string frames;
    std::vector<std::string> written;
    for (int i = 0; i < Count; ++i) {
        const int address = i % 2 ? 3 : 0;
        frames += Request(address, asked[i % 3].text);
        written.push_back(std::to_string(address) + asked[i % 3].text);
    }
    ASSERT_TRUE(client->Write(frames));
    for (int i = 0; i < Count; ++i) {
        const auto answer = client->Answer();
        ASSERT_TRUE(answer) << "answer " << i;
        EXPECT_EQ(answer->substr(1, 2), written[i].substr(0, 1) + asked[i % 3].letter) << i;
    }
    const auto recorded = board->RecordedFrames();
    std::vector<std::string> onLine;
    for (size_t i = before; i < recorded.size(); ++i)
        if (recorded[i].frame.text != "I")
            onLine.push_back(std::string(1, recorded[i].frame.address) + recorded[i].frame.text);
    EXPECT_EQ(onLine, written);
}

// A client that asks and never reads its answers is dropped once more
// than a few wait for it; another client goes on being answered.
TEST_F(ServeShareTest, AClientThatDoesNotReadIsDropped)
{
    StartLine({0, 3});
    StartServe({socketPath});
    auto deaf = Connect();
    std::string frames;
    for (int i = 0; i < 700; ++i)
        frames += Request(0, "I");
    ASSERT_TRUE(deaf->Write(frames));
    EXPECT_TRUE(deaf->HungUpUnread(30000ms));
    auto other = Connect();
    ASSERT_TRUE(other->Write(Request(3, "I")));
    const auto answer = other->Answer();
    EXPECT_TRUE(answer && *answer == TemperatureFrame(3));
    EXPECT_NE(ReadFile(dir.Path("serve.log")).find("left: it does not read its answers"), std::string::npos);
}

// A client that goes while its exchange is on the line: the answer is
// dropped, and the line and another client go on unharmed.
TEST_F(ServeShareTest, AClientThatVanishesMidExchangeHarmsNobody)
{
    StartLine({0, 3}, 100);
    StartServe({socketPath});
    auto other = Connect();
    auto leaving = Connect();
    const size_t before = board->RecordedFrames().size();
    ASSERT_TRUE(leaving->Write(Request(3, "H")));
    // The board has the request and answers in 100 ms: the client goes now.
    for (size_t seen = before; Frames("H", '3', before) == 0; ++seen)
        ASSERT_TRUE(board->AwaitFrames(seen + 1, 5s));
    leaving->Close();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(other->Write(Request(i % 2 ? 3 : 0, "I")));
        const auto answer = other->Answer();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(*answer, TemperatureFrame(i % 2 ? 3 : 0));
    }
    EXPECT_TRUE(other->Silent(300ms));
    ExpectOnlyOnLine(before, {"I", "H"});
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(5000ms), 0);
}

// The socket has the device's group and mode 0660: a user in that group may
// connect, one outside it may not.
TEST_F(ServeShareTest, OnlyTheDevicesGroupMayConnect)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "trying other users takes root";
    StartLine({0, 3});
    // A group of its own for the device, apart from serve's (root's): the
    // socket must take the device's.
    const group* dialout = ::getgrnam("dialout");
    ASSERT_EQ(::chown(board->DevicePath().c_str(), uid_t(-1), dialout ? dialout->gr_gid : 20), 0);
    StartServe({socketPath});
    struct stat sock;
    struct stat device;
    ASSERT_EQ(::lstat(socketPath.c_str(), &sock), 0);
    ASSERT_EQ(::stat(board->DevicePath().c_str(), &device), 0);
    EXPECT_TRUE(S_ISSOCK(sock.st_mode));
    EXPECT_EQ(sock.st_mode & 07777, 0660u);
    EXPECT_EQ(sock.st_gid, device.st_gid);
    EXPECT_NE(sock.st_gid, ::getegid());
    const struct {
        const char* what;
        std::vector<gid_t> groups;
        int error;  // what connect says; 0: it connects
    } cases[] = {
        {"nobody, in no group", {}, EACCES},
        {"nobody, in the device's group", {device.st_gid}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t nogroup = 65534;
            if (::setgroups(c.groups.size(), c.groups.data()) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0
                || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(100);
            const int fd = ConnectUnix(socketPath);
            ::_exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.error) << std::strerror(WEXITSTATUS(status));
    }
}

// Something at the share's path: a socket nobody listens on is replaced; a
// live socket, a file, or a link (even to a stale socket) is refused, and
// left as it was, with what the link leads to.
TEST_F(ServeShareTest, ALiveSocketOrAFileAtThePathIsRefusedAStaleSocketReplaced)
{
    StartLine({0, 3});
    const std::string elsewhere = dir.Path("elsewhere.sock");
    const struct {
        const char* what;
        bool socket;
        bool listening;
        bool link;  // the socket is elsewhere, a link to it at the path
        bool refused;
    } cases[] = {
        {"a live socket", true, true, false, true},
        {"a regular file", false, false, false, true},
        {"a link to a stale socket", true, false, true, true},
        {"a stale socket", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(socketPath.c_str());
        ::unlink(elsewhere.c_str());
        int planted = -1;
        if (c.socket) {
            planted = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un a = UnixAddress(c.link ? elsewhere : socketPath);
            ASSERT_EQ(::bind(planted, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
            if (c.listening)
                ASSERT_EQ(::listen(planted, 4), 0);
            else
                ::close(planted), planted = -1;
            if (c.link)
                ASSERT_EQ(::symlink(elsewhere.c_str(), socketPath.c_str()), 0);
        } else {
            WriteFile(socketPath, "not a socket");
        }
        struct stat before;
        ASSERT_EQ(::lstat(socketPath.c_str(), &before), 0);
        said.clear();
        if (c.refused) {
            serve = std::make_unique<ChildProcess>(ServeArgs({socketPath}), ChildProcess::StderrWithStdout{});
            EXPECT_EQ(serve->Wait(10000ms), 1);
            struct stat after;
            ASSERT_EQ(::lstat(socketPath.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
            if (c.link)
                EXPECT_EQ(::access(elsewhere.c_str(), F_OK), 0) << "what the link leads to is left";
        } else {
            StartServe({socketPath});
            auto client = Connect();
            ASSERT_TRUE(client->Write(Request(3, "I")));
            const auto answer = client->Answer();
            EXPECT_TRUE(answer && *answer == TemperatureFrame(3));
            serve->Signal(SIGTERM);
            EXPECT_EQ(serve->Wait(5000ms), 0);
        }
        if (planted >= 0)
            ::close(planted);
    }
}

// merovin-cli's one-shots through serve's share end with status 0: on the
// device-server channel to the TCP share, on unix:PATH, and on the served
// port itself, whose share it finds (and says so). Only well-formed frames
// for the line's boards reach it (a scan's questions to other addresses end
// at serve).
TEST_F(ServeShareTest, TheOneShotsWorkThroughTheShare)
{
    StartLine({0, 3});
    const int port = FreeLoopbackPort();
    StartServe({socketPath, std::to_string(port)});
    EXPECT_NE(said.find("sharing the line at tcp://127.0.0.1:" + std::to_string(port)), std::string::npos) << said;
    const struct {
        const char* what;
        std::string port;
        std::string says;  // on standard error
    } ports[] = {
        {"the TCP share", "tcp://127.0.0.1:" + std::to_string(port), ""},
        {"unix:PATH", "unix:" + socketPath, ""},
        {"the served port", board->DevicePath(), "polling through its shared line"},
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string text;  // a frame it must have put on the line
        std::string said;  // what its output must hold
    } cases[] = {
        {"read all", {"read", "all"}, "3", "temp 23.00\n"},
        {"scan", {"scan"}, "1", "address 3 clock"},
        {"set-clock", {"set-clock"}, "2", ""},
    };
    for (const auto& p : ports)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.what) + ", " + c.what);
            const size_t before = board->RecordedFrames().size();
            std::vector<std::string> args = {"--settings", dir.Path("none.ini"), "--port", p.port};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ProgramResult r = RunProgram(BuiltProgram("merovin-cli"), args, 60000);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
            EXPECT_NE(r.err.find(p.says), std::string::npos) << r.err;
            const auto frames = board->RecordedFrames();
            bool seen = false;
            for (size_t i = before; i < frames.size(); ++i)
                seen = seen || frames[i].frame.text.rfind(c.text, 0) == 0;
            EXPECT_TRUE(seen) << c.text;
            ExpectOnlyOnLine(before);
        }
}

// Connections held open on both shares, half of them silent and half with a
// frame begun and stalled, the TCP ones from eight addresses, lock no tool
// out: the quietest give way to a newcomer at a cap, and a frame begun that
// does not come whole within a second is dropped.
TEST_F(ServeShareTest, HeldAndStalledConnectionsLockNobodyOut)
{
    StartLine({0, 3});
    const int port = FreeLoopbackPort();
    StartServe({socketPath, std::to_string(port)});
    std::vector<std::string> from;
    for (int a = 2; a <= 9; ++a)
        from.push_back("127.0.0." + std::to_string(a));
    const HeldClients onUnix = HeldClients::Unix(socketPath, 100, 100);
    const HeldClients onTcp = HeldClients::Tcp(port, from, 100, 100);
    ASSERT_EQ(onUnix.Connected() + onTcp.Connected(), 400);
    const struct {
        const char* what;
        std::string port;
    } tools[] = {
        {"the TCP share", "tcp://127.0.0.1:" + std::to_string(port)},
        {"unix:PATH", "unix:" + socketPath},
        {"the served port", board->DevicePath()},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.what);
        const ProgramResult r = RunProgram(BuiltProgram("merovin-cli"),
            {"--settings", dir.Path("none.ini"), "--port", t.port, "--retries", "0", "read", "temp"}, 20000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "temp 23.00\n");
    }
    // The stalled frames of those that stayed are dropped at their deadline.
    const auto end = Clock::now() + 10s;
    std::string log;
    while ((log = ReadFile(dir.Path("serve.log"))).find("that did not come whole within 1000 ms") == std::string::npos
        && Clock::now() < end)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(log.find("dropped the 2 bytes of a frame of"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("gave way to"), std::string::npos);
    ExpectOnlyOnLine(0, {"I"});
}

// A frame begun and left is dropped a second after its first byte, its late
// rest with it; the client stays, and its next whole frame is answered.
TEST_F(ServeShareTest, AFrameNotWholeWithinASecondIsDroppedWithItsLateRest)
{
    StartLine({0, 3});
    StartServe({socketPath});
    auto client = Connect();
    const std::string frame = Request(3, "I");
    ASSERT_TRUE(client->Write(frame.substr(0, 2)));
    const auto end = Clock::now() + 10s;
    while (ReadFile(dir.Path("serve.log")).find("did not come whole within 1000 ms") == std::string::npos
        && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(client->Write(frame.substr(2) + frame));
    const auto answer = client->Answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, TemperatureFrame(3));
    EXPECT_TRUE(client->Silent(300ms)) << "one answer: the late rest made no frame";
    ExpectOnlyOnLine(0, {"I"});
}

// A second serve on a port that a serve holds and shares ends at once with
// status 3, naming the holder and its share; it polls nothing through it.
TEST_F(ServeShareTest, ASecondServeOnAServedPortEndsAtOnceAndPollsNothing)
{
    StartLine({0, 3});
    StartServe({socketPath});
    const size_t before = board->RecordedFrames().size();
    const ProgramResult second = RunProgram(BuiltProgram("merovin-cli"),
        {"--settings", dir.Path("none.ini"), "--port", board->DevicePath(), "--addresses", "0", "--queries", "clock",
            "--share", dir.Path("second.sock"), "serve"},
        20000);
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_NE(second.err.find("pid " + std::to_string(serve->Pid())), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("shares it at " + socketPath), std::string::npos) << second.err;
    EXPECT_EQ(Frames("1", '0', before), 0) << "the second serve's clock query reached the line";
    EXPECT_TRUE(::access(dir.Path("second.sock").c_str(), F_OK) != 0) << "it shared nothing";
}

// The pages' rounds list who is on the shared line: each client connected,
// and no longer one that has gone.
TEST_F(ServeShareTest, ThePagesRoundsNameTheClientsOnTheSharedLine)
{
    StartLine({0, 3});
    const int port = FreeLoopbackPort();
    const std::string token = "view-5c2e8a1f3b7d9e4a6c0b";
    WriteFile(dir.Path("tokens"), "bob viewer " + token + "\n");
    ASSERT_EQ(::chmod(dir.Path("tokens").c_str(), 0600), 0);
    StartServe({socketPath}, {"--http", std::to_string(port), "--http-tokens", dir.Path("tokens")});
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    const std::string name = std::string(me->pw_name) + " (pid " + std::to_string(::getpid()) + ")";
    // The first round on the pages' event stream whose share clients are
    // these, within 10 s.
    auto awaitClients = [&](const std::vector<std::string>& wanted) {
        const auto end = Clock::now() + 10s;
        std::string pending;
        bool found = false;
        const std::atomic<bool> stop{false};
        HttpStream(port, "/api/events", {{"Authorization", "Bearer " + token}}, [&](const std::string& piece) {
            pending += piece;
            for (size_t at; (at = pending.find("\n\n")) != std::string::npos;) {
                const std::string event = pending.substr(0, at);
                pending.erase(0, at + 2);
                const size_t json = event.find("data: ");
                if (event.rfind("event: round\n", 0) != 0 || json == std::string::npos)
                    continue;
                const auto round = nlohmann::json::parse(event.substr(json + 6));
                // The round before the first has no doors yet.
                const auto share = round.at("doors").find("share");
                found = found || (share != round.at("doors").end() && share->at("clients") == nlohmann::json(wanted));
            }
            return !found && Clock::now() < end;
        }, stop);
        return found;
    };
    auto first = Connect();
    auto second = Connect();
    EXPECT_TRUE(awaitClients({name, name}));
    first->Close();
    EXPECT_TRUE(awaitClients({name}));
}

}  // namespace
