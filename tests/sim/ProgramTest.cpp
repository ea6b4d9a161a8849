// The boardsim program itself: first line, events on standard output, link
// handling and the ways it ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "ProgramRun.h"
#include "SimFixture.h"

extern char** environ;

namespace {

using namespace simtest;
namespace fs = std::filesystem;

// The program is built next to the tests' directory.
std::string ProgramPath()
{
    const std::string p = BuiltProgram("boardsim");
    return fs::exists(p) ? p : std::string();
}

class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseStdin();
        if (stdout_ >= 0)
            ::close(stdout_);
    }
    bool ok() const { return pid_ > 0; }
    void CloseStdin()
    {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
    }
    void Signal(int sig) { ::kill(pid_, sig); }

    // One line of standard output, or nothing after the time is up.
    std::optional<std::string> Line(std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = MsLeft(deadline);
            if (left <= 0)
                return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(stdout_, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Exit status once the program has ended, or -1 after the time is up.
    int Wait(std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = ProgramPath();
        if (program_.empty())
            GTEST_SKIP() << "boardsim is not built next to the tests";
    }
    std::string program_;
    TempDir dir_;
};

TEST_F(ProgramTest, PrintsTheDeviceFirstThenEventsAndEndsWhenStdinCloses)
{
    const std::string link = dir_.Path("ttyBOARD");
    Program p({program_, "--baud", "0", "--link", link, "--stdin-quit"});
    ASSERT_TRUE(p.ok());
    const auto first = p.Line();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("/dev/pts/", 0), 0u) << *first;
    EXPECT_EQ(fs::read_symlink(link).string(), *first);

    PtyPeer peer(link);
    ASSERT_TRUE(peer.ok());
    const auto a = peer.Ask('0', "0Ahoj");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "O");
    EXPECT_EQ(p.Line(), std::optional<std::string>("text Ahoj"));
    ASSERT_TRUE(peer.Send(Request('0', "L00FF")));
    EXPECT_EQ(p.Line(), std::optional<std::string>("out0 00FF"));

    p.CloseStdin();
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(ProgramTest, EndsCleanlyOnSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string link = dir_.Path("ttyBOARD");
        Program p({program_, "--link", link});
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.Line());
        EXPECT_TRUE(fs::is_symlink(link));
        p.CloseStdin();  // without --stdin-quit this changes nothing
        PtyPeer peer(link);
        ASSERT_TRUE(peer.ok());
        EXPECT_TRUE(peer.Ask('0', "I"));
        p.Signal(sig);
        EXPECT_EQ(p.Wait(), 0);
        EXPECT_FALSE(fs::is_symlink(link));
    }
}

TEST_F(ProgramTest, HelpAndBadArguments)
{
    Program help({program_, "--help"});
    ASSERT_TRUE(help.ok());
    EXPECT_EQ(help.Line(), std::optional<std::string>("Usage: boardsim [options]"));
    EXPECT_EQ(help.Wait(), 0);

    Program bad({program_, "--address", "8"});
    ASSERT_TRUE(bad.ok());
    EXPECT_EQ(bad.Line(), std::nullopt);  // nothing on standard output
    EXPECT_EQ(bad.Wait(), 2);
}

}  // namespace
