// merovin-cli's run: the port opened as the window opens it, the exchanges
// with their retries, what is printed and the exit status.
#pragma once

namespace cli {

// Exit statuses.
constexpr int StatusDone = 0;
constexpr int StatusNoAnswer = 1;  // no answer, or a damaged or unexpected one
constexpr int StatusUsage = 2;
constexpr int StatusPortFailed = 3;    // the port cannot be opened
constexpr int StatusOutputFailed = 4;  // standard output could not be written

// The whole program: reads the command line, talks to the board (or lists
// the ports), prints on standard output, reasons on standard error, and
// returns the exit status.
int Main(int argc, char* argv[]);

}  // namespace cli
