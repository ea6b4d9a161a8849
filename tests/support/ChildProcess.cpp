// Child programs of the tests, started with posix_spawn.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace {

// Negative once the deadline has passed. Fractions are cut off, so 0.4 ms left gives 0, which
// Line() takes as time up.
long long MsLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, const std::string& stderrFile)
{
    Spawn(std::move(args), stderrFile, false);
}

ChildProcess::ChildProcess(std::vector<std::string> args, StderrWithStdout)
{
    Spawn(std::move(args), {}, true);
}

// A failed pipe or spawn is not thrown: pid_ stays or becomes -1 and ok() tells the caller.
void ChildProcess::Spawn(std::vector<std::string> args, const std::string& stderrFile, bool stderrWithStdout)
{
    int in[2], out[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it inherited the writing end
    // of its own input, it would see no end of file after CloseStdin().
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (stderrWithStdout)
        posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    // The parent gives up the child's ends of both pipes. While it held out[1] open, Line() could
    // not see the end of the output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
}

ChildProcess::~ChildProcess()
{
    // Killing first keeps waitpid from blocking on a program that would run on; the wait then
    // reaps it, so no zombie is left.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseStdin();
    if (stdout_ >= 0)
        ::close(stdout_);
}

void ChildProcess::CloseStdout()
{
    if (stdout_ >= 0)
        ::close(stdout_);
    stdout_ = -1;
}

void ChildProcess::CloseStdin()
{
    if (stdin_ >= 0)
        ::close(stdin_);
    stdin_ = -1;
}

void ChildProcess::Signal(int sig)
{
    if (pid_ > 0)
        ::kill(pid_, sig);
}

std::optional<std::string> ChildProcess::Line(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before reading, since one read may bring several lines; the rest
        // stays for the next call. The line end is dropped.
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = MsLeft(deadline);
        if (left <= 0)
            return std::nullopt;
        pollfd p{stdout_, POLLIN, 0};
        // Time up and an interrupted poll both go back to the deadline check, which decides
        // whether to wait again.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(stdout_, buf, sizeof buf);
        // At the end of output, text without a closing line end stays in buffer_ and is not
        // returned.
        if (n <= 0)
            return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may go to another process, so Signal() and the destructor
            // must no longer use it.
            pid_ = -1;
            // An end by SIGKILL, number 9, gives 137, as a shell reports it.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}
