// The console program itself ended by a session's end: build/merovin runs
// offscreen against build/boardsim, gets SIGTERM, SIGINT or SIGHUP while it
// polls or waits for a silent board, and must end within a second with its
// settings written, every other line kept and the port closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

struct EndCase {
    const char* what;
    int sig;
    bool boardAnswers;  // a silent board keeps the console inside its answer waits
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

size_t LineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class ProgramEnd : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override
    {
        console_ = BuiltProgram("merovin");
        boardsim_ = BuiltProgram("boardsim");
        ASSERT_FALSE(console_.empty() || boardsim_.empty()) << "merovin and boardsim are built with the tests";
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!std::getenv("XDG_RUNTIME_DIR"))
            setenv("XDG_RUNTIME_DIR", dir_.Dir().c_str(), 1);
    }
    TempDir dir_;
    std::string console_;
    std::string boardsim_;
};

TEST_P(ProgramEnd, WritesTheSettingsAndEndsWithinTheBound)
{
    const EndCase c = GetParam();
    std::vector<std::string> boardArgs = {boardsim_, "--link", dir_.Path("board"), "--record", dir_.Path("frames")};
    if (!c.boardAnswers)
        boardArgs.insert(boardArgs.end(), {"--no-answer", "1"});
    ChildProcess board(boardArgs);
    ASSERT_TRUE(board.ok());
    ASSERT_TRUE(board.Line()) << "the simulator prints its device first";

    // A file the operator keeps: no ADR yet, COM1 on the board, the other
    // ports on devices that are not there, and a section of its own.
    const std::string settings = dir_.Path("Merovin.ini");
    const std::string before = "; console of the test bench\n[General]\nCOM=0\n\n[Ports]\nCOM1=" + dir_.Path("board")
        + "\nCOM2=" + dir_.Path("no-board-2") + "\nCOM3=" + dir_.Path("no-board-3")
        + "\nCOM4=" + dir_.Path("no-board-4") + "\n\n[Bench]\nnote=keep me\n";
    WriteFile(settings, before);

    ChildProcess console({console_, "--settings", settings});
    ASSERT_TRUE(console.ok());
    // Polling has begun once the board has received a few frames.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (LineCount(ReadFile(dir_.Path("frames"))) < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(LineCount(ReadFile(dir_.Path("frames"))), 6u) << "the console polls the board";

    const auto signalled = std::chrono::steady_clock::now();
    console.Signal(c.sig);
    const int status = console.Wait(10s);  // the bound is checked below; this only stops a hung test
    const auto took
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    ASSERT_NE(status, -1) << "still running 10 s after the signal";
    EXPECT_EQ(status, 0) << "ended by its own close, not by the signal";
    EXPECT_LE(took.count(), 1000) << "the promise: ended within a second of the signal";

    std::string after = before;
    after.insert(after.find("COM=0\n") + 6, "ADR=0\n");
    EXPECT_EQ(ReadFile(settings), after);

    // The port was closed by the program, not only by the kernel at its
    // exit: nothing of it keeps the pseudo-terminal in exclusive use (which
    // would outlive the program here), so the next program (merovin-cli, a
    // second console) opens it; and its line settings leave the last close
    // to drop DTR.
    const int port = ::open(dir_.Path("board").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(port, 0) << "the port opens again after the console: " << std::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(port, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the console left the port in exclusive use";
    termios t{};
    EXPECT_EQ(::tcgetattr(port, &t), 0);
    EXPECT_NE(t.c_cflag & HUPCL, 0u) << "the close does not drop DTR";
    ::close(port);
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, ProgramEnd,
    ::testing::Values(EndCase{"SigtermWhilePolling", SIGTERM, true}, EndCase{"SigintWhilePolling", SIGINT, true},
        EndCase{"SighupWhilePolling", SIGHUP, true}, EndCase{"SigtermWhileWaitingForASilentBoard", SIGTERM, false},
        EndCase{"SigintWhileWaitingForASilentBoard", SIGINT, false},
        EndCase{"SighupWhileWaitingForASilentBoard", SIGHUP, false}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.what); });

}  // namespace
