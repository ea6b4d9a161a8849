// What a program does first on any system: its arguments as the core takes
// every text, UTF-8. POSIX hands them over as they are; Windows' main()
// receives them in the ANSI code page, so they are read anew as UTF-16 from
// the command line, and the console is set to show UTF-8 output.
#pragma once
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> StartProgram(int argc, char* argv[]);

}  // namespace platform
