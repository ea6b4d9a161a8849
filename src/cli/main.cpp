// merovin-cli: one exchange with the board (or a scan, or the port list) and
// an exit status, for scripts, timers and production-line tests.
#include "cli/CliRun.h"

int main(int argc, char* argv[]) { return cli::Main(argc, argv); }
