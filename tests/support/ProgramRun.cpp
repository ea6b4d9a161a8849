// Running a built program from a test: both outputs through pipes, read
// together so that neither fills up and stalls the program, and the exit status.
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

// Looks programs up by their place relative to the running executable, and runs one as a child in
// a single blocking call. Reading ends when both pipes report end of file, and only then is the
// child reaped for its status. Running past the deadline leads to one SIGKILL, which the status
// then shows. A failed lookup gives an empty string, and a failed start leaves the result's status
// at -1.
extern char** environ;

namespace {

// The program of that name `up` directories above the running program's file.
std::string ProgramNear(const std::string& name, int up)
{
    std::error_code ec;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec)
        return {};
    // For a test running as /b/tests/t the directory starts as /b/tests; up = 1 makes it /b, up =
    // 0 leaves it.
    for (; up > 0; --up)
        dir = dir.parent_path();
    const auto p = dir / name;
    return std::filesystem::exists(p) ? p.string() : std::string();
}

}  // namespace

std::string BuiltProgram(const std::string& name) { return ProgramNear(name, 1); }

std::string TestProgram(const std::string& name) { return ProgramNear(name, 0); }

ProgramResult RunProgram(
    const std::string& path, const std::vector<std::string>& args, int timeoutMs, const std::string& stdoutFile)
{
    ProgramResult result;
    int out[2], err[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2 makes
    // at 1 and 2 lose the flag and stay open there.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    // Owns the characters argv points into, so it must not change once the pointers are taken.
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // With a file, the child gets no end of the out pipe, which then ends as soon as this process
    // closes its write end. The file has to exist: it is opened without O_CREAT.
    if (stdoutFile.empty())
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, stdoutFile.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    // This process must also give up both write ends before reading, or the pipes would never
    // report their end.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = spawned == 0 ? 2 : 0;
    bool killed = false;
    while (open > 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // Once killed, the program's remaining output is still collected, until the pipes end or a
        // second passes without any.
        const int ready = ::poll(fds, 2, killed ? 1000 : int(left.count()));
        if (ready <= 0) {
            if (killed)
                break;  // the pipes stay open in something the program left behind
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                fds[i].fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    if (spawned != 0)
        return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by SIGKILL (9) gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text ending in a line end adds no empty last line: "a\nb" and "a\nb\n" both give a and b.
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}
