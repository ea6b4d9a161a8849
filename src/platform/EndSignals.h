// The signals that end a session: SIGINT (Ctrl+C in the terminal), SIGTERM
// (a desktop session or a service manager ending) and SIGHUP (the terminal
// gone). The handler only notes the signal on a self-pipe; the program takes
// it from there in its event loop, where the window can close as usual.
#pragma once
#include <string>

namespace platform {

// Starts catching the three signals. Returns the descriptor that turns
// readable when one has come, or -1 when they cannot be caught (they then
// keep their default action). A second signal of the same kind while the
// first is being handled ends the program at once, the default way.
int CatchEndSignals();

// The signal number of a signal that came and was not taken yet, or 0.
// Never blocks.
int TakeEndSignal();

// What the operator knows the signal as, for a message ("Terminated";
// on Windows "Ctrl+C", "the console was closed", "the session ended").
std::string EndSignalName(int signal);

// A reader that goes away (a log FIFO, a pipe on standard output) makes a
// write fail with EPIPE instead of ending the program with SIGPIPE.
void IgnoreBrokenPipes();

// Gives the three signals back their former handling and closes the pipe.
void StopCatchingEndSignals();

}  // namespace platform
