// The session-ending signals: the first of each kind is taken from the pipe
// for the window to close in its own time; the same signal again before the
// program has ended ends it at once, the default way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/EndSignals.h"

namespace {

// What the child came to; exit codes name the step where it went wrong.
enum ChildExit { RanOn = 0, NoPipe = 10, FirstLost = 11 };

TEST(EndSignals, TheSameSignalTwiceEndsTheProgramAtOnce)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, sig);
            sigprocmask(SIG_UNBLOCK, &set, nullptr);  // whatever the test runner left blocked
            if (platform::CatchEndSignals() < 0)
                ::_exit(NoPipe);
            ::raise(sig);  // caught: it only lands in the pipe
            if (platform::TakeEndSignal() != sig)
                ::_exit(FirstLost);
            ::raise(sig);  // the second one must end the program here
            ::_exit(RanOn);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == NoPipe) << "no signal pipe";
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == FirstLost) << "the first signal was not in the pipe";
        EXPECT_TRUE(WIFSIGNALED(status)) << "the program went on after the second signal";
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
    }
}

}  // namespace
