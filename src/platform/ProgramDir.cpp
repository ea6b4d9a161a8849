#include "platform/ProgramDir.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string ProgramDirectory()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return ".";
        if (size_t(n) < buf.size()) {
            std::string exe(buf.data(), size_t(n));
            const size_t slash = exe.rfind('/');
            if (slash == std::string::npos)
                return ".";
            return slash == 0 ? "/" : exe.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string DefaultSettingsPath() { return JoinPath(ProgramDirectory(), SettingsFileName); }

ProgramOptions ParseOptions(int argc, const char* const argv[])
{
    ProgramOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        std::string* target = nullptr;
        std::string name;
        for (const char* option : {"--settings", "--screenshots"}) {
            const std::string o = option;
            if (arg == o || arg.rfind(o + "=", 0) == 0) {
                name = o;
                target = o == "--settings" ? &options.settingsPath : &options.screenshotDir;
            }
        }
        if (!target)
            continue;  // the toolkit's own options, such as -platform
        std::string value;
        if (arg.size() > name.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        if (value.empty()) {
            options.error = name + " needs a value";
            return options;
        }
        *target = value;
    }
    if (options.settingsPath.empty())
        options.settingsPath = DefaultSettingsPath();
    return options;
}

std::string UsageText(const std::string& programName)
{
    return "Usage: " + programName
        + " [--settings FILE] [--screenshots DIR] [--help]\n"
          "\n"
          "Operator console of the display board on a serial line.\n"
          "\n"
          "  --settings FILE     settings file to read at start and write at close\n"
          "                      (default: "
        + DefaultSettingsPath()
        + ")\n"
          "  --screenshots DIR   after about 3 s save both pages of the window as\n"
          "                      DIR/page1.png and DIR/page2.png and keep running\n"
          "  --help              show this text and exit\n"
          "\n"
          "The settings file's section [Ports] may name the device of each port\n"
          "(COM1=/dev/ttyUSB0 ... COM8=...); without it COMn is /dev/ttyS(n-1).\n"
          "\n"
          "SIGINT (Ctrl+C), SIGTERM and SIGHUP close the window as closing it does:\n"
          "the settings are written, the port is closed, and the program ends.\n"
          "The same signal again before that is done ends it at once.\n"
          "\n"
          "Exit status: 0 when the window was closed, also by one of these signals;\n"
          "1 when a signal ended the program but the settings could not be written\n"
          "(the reason is on standard error); 2 for a command line not understood.\n";
}

}  // namespace platform
