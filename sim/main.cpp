// boardsim: the display board at the far end of the serial line, on a
// pseudo-terminal. See HelpText() in Options.cpp.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Options.h"
#include "Simulator.h"
#include "shell/Shell.h"

namespace {

const std::string Program = "boardsim";

void PrintLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Waits for SIGINT or SIGTERM, or with stdin_quit for the end of standard input.
void WaitForEnd(int sigfd, bool stdin_quit)
{
    bool watch_stdin = stdin_quit;
    for (;;) {
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int r = ::poll(fds, watch_stdin ? 2 : 1, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return;
        if (fds[0].revents & POLLIN)
            return;
        if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return;  // closed
            // Whatever is typed is ignored.
        }
    }
}

// An error quotes the arguments it was given: their control bytes are
// written out (\x1B), so that none reaches the terminal as it is.
std::string WrittenOut(const std::string& text)
{
    std::string out;
    char buf[8];
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const sim::ParsedOptions parsed = sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help || parsed.version) {
        std::fputs((parsed.help ? sim::HelpText() : shell::VersionText(Program)).c_str(), stdout);
        return shell::EndOutput(Program, 0);
    }
    if (!parsed.error.empty())
        return shell::UsageError(Program, WrittenOut(parsed.error));

    // The signals are taken through a descriptor; block them before any thread
    // starts so that every thread inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int sigfd = signalfd(-1, &set, SFD_CLOEXEC);
    if (sigfd < 0) {
        std::fprintf(stderr, "boardsim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);  // a closed standard output must not kill the board

    sim::Simulator simulator(parsed.options);
    simulator.OnEvent(PrintLine);
    // The path is the first line out: it is printed before the board serves.
    simulator.OnDeviceReady(PrintLine);
    try {
        simulator.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "boardsim: %s\n", e.what());
        return 1;
    }
    WaitForEnd(sigfd, parsed.options.stdin_quit);
    simulator.Stop();
    ::close(sigfd);
    return shell::EndOutput(Program, 0);  // a line that could not be written was lost
}
