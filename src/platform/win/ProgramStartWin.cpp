// The arguments of a Windows program as UTF-8, from its UTF-16 command line.
#include "platform/ProgramStart.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/win/WinText.h"

namespace platform {
namespace {

UINT consoleOutput = 0;  // the console's code page before the program set UTF-8

// The console keeps its code page after the program: it gets its own back.
void RestoreConsoleOutput() { SetConsoleOutputCP(consoleOutput); }

}  // namespace

std::vector<std::string> StartProgram(int argc, char* argv[])
{
    // Readings, names and the board's text are written as UTF-8; a console
    // shows them as such only when told so. (A pipe takes the bytes as they are.)
    consoleOutput = GetConsoleOutputCP();  // 0 without a console
    if (consoleOutput != 0 && consoleOutput != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsoleOutput);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(win::Utf8(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return args;
}

}  // namespace platform
