// The arguments of a POSIX program are already the bytes the user gave.
#include "platform/ProgramStart.h"

namespace platform {

std::vector<std::string> StartProgram(int argc, char* argv[]) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace platform
