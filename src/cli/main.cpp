// merovin-cli: one exchange with the board (or a scan, or the port list) and
// an exit status, for scripts, timers and production-line tests.
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "platform/ProgramStart.h"

int main(int argc, char* argv[])
{
    std::vector<std::string> args = platform::StartProgram(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return cli::Main(int(args.size()), pointers.data());
}
