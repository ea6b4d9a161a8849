// The self-pipe of the session-ending signals. The handler writes one byte
// (the signal number) and does nothing else: write() is safe in a handler,
// and everything else happens in the event loop.
#include "platform/EndSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/Interrupted.h"

namespace platform {
namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction Previous[3];
int pipeRead = -1;
volatile sig_atomic_t pipeWrite = -1;

void Note(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a signal that nobody has taken: nothing lost.
    // An interrupted write is made again, or the signal would be lost and the
    // program would run on until a second one ended it the hard way.
    while (::write(pipeWrite, &byte, 1) < 0 && errno == EINTR) { }
    errno = saved;
}

}  // namespace

int CatchEndSignals()
{
    if (pipeRead >= 0)
        return pipeRead;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    pipeRead = fds[0];
    pipeWrite = fds[1];
    struct sigaction sa { };
    sa.sa_handler = Note;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART: a device call that the signal interrupts goes on by itself.
    // SA_RESETHAND: the next signal of the kind has its default action, so a
    // program that no longer reaches its event loop still ends on a second one.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &sa, &Previous[i]);
    return pipeRead;
}

std::string EndSignalName(int signal) { return strsignal(signal); }

int TakeEndSignal()
{
    unsigned char byte = 0;
    if (pipeRead < 0 || RetryInterrupted([&] { return ::read(pipeRead, &byte, 1); }) != 1)
        return 0;
    return byte;
}

void StopCatchingEndSignals()
{
    if (pipeRead < 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &Previous[i], nullptr);
    ::close(pipeRead);
    ::close(pipeWrite);
    pipeRead = -1;
    pipeWrite = -1;
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
