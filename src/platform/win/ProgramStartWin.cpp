// The arguments of a Windows program as UTF-8, from its UTF-16 command line.
#include "platform/ProgramStart.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win/WinText.h"

namespace platform {
namespace {

UINT consoleOutput = 0;  // the console's code page before the program set UTF-8

// The console keeps its code page after the program: it gets its own back.
void RestoreConsoleOutput() { SetConsoleOutputCP(consoleOutput); }

// A program of the desktop (the window) has no console of its own; started
// from one (cmd, PowerShell), its --help, --version and messages go to that
// one, unless its output was redirected.
void AttachParentConsole()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleWindow() || (out && out != INVALID_HANDLE_VALUE) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

std::vector<std::string> StartProgram(int argc, char* argv[])
{
    AttachParentConsole();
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
