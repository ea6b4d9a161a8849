/*
 * Turns the command line into a WindowOptions, words the usage text and settles the log file's
 * path. The parser walks the arguments once, trying the program's own options before the
 * toolkit's, which it steps over; anything else ends the walk with error set. After an error the
 * remaining arguments are unread and settingsPath is still as typed, so a caller has to look at
 * error before the other fields. A good parse ends by resolving settingsPath, ready to be handed
 * to the usage text.
 */
#include "window/WindowOptions.h"

#include <filesystem>
#include <utility>

#include "platform/IniFile.h"

namespace {

// The window toolkit's own options (one or two dashes), with and without a
// value; anything else the program does not know is a usage error.
const char* const ToolkitValued[]
    = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
        "session", "style", "stylesheet", "display", "geometry", "title", "name", "qwindowscreen"};
const char* const ToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// 0: not one of them; 1: a flag; 2: takes the next argument.
int ToolkitOption(const std::string& arg)
{
    // An empty argument or a lone "-" holds no option name; the length test also keeps arg[1]
    // below in range.
    if (arg.size() < 2 || arg[0] != '-')
        return 0;
    // One or two dashes give the same name: "-style" and "--style" both become "style".
    const std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    for (const char* o : ToolkitFlags)
        if (name == o)
            return 1;
    for (const char* o : ToolkitValued)
        if (name == o)
            return 2;
    // The value sits in the same argument here, so this counts as a flag; answering 2 would make
    // the caller skip an unrelated argument.
    return name.rfind("qmljsdebugger=", 0) == 0 ? 1 : 0;
}

}  // namespace

WindowOptions ParseWindowOptions(int argc, const char* const argv[])
{
    WindowOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Parsing goes on after --help, so a later --settings still reaches the usage text and a
        // later mistake is still reported.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--list-ports" || arg == "--version") {
            (arg == "--version" ? options.version : options.listPorts) = true;
            continue;
        }
        // Each entry points into the local options, so a match below only has to remember which
        // field to fill. An option given twice keeps its last value.
        const std::pair<const char*, std::string*> valued[] = {
            {"--settings", &options.settingsPath},
            {"--screenshots", &options.screenshotDir},
            {"--log", &options.logPath},
            {"--metrics", &options.metricsPath},
            {"--language", &options.language},
        };
        std::string* target = nullptr;
        std::string name;
        for (const auto& [option, field] : valued) {
            const std::string o = option;
            // The "=" belongs to the prefix test: "--log=a.txt" matches --log, while "--logs" does
            // not.
            if (arg == o || arg.rfind(o + "=", 0) == 0) {
                name = o;
                target = field;
            }
        }
        if (!target) {
            const int toolkit = ToolkitOption(arg);
            if (toolkit == 0) {
                options.error
                    = arg.size() > 1 && arg[0] == '-' ? "unknown option " + arg : "unexpected argument " + arg;
                return options;
            }
            // For "-style NAME" this steps over NAME, which would otherwise be reported as an
            // unexpected argument. When NAME is absent, i merely passes argc and the loop ends.
            i += toolkit == 2 ? 1 : 0;  // the toolkit takes its value itself
            continue;
        }
        std::string value;
        // A longer argument is the "=" form: for "--log=a.txt" the name has 5 characters, so the
        // value starts at index 6.
        if (arg.size() > name.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        // Catches both "--log=" and a "--log" that ends the line.
        if (value.empty()) {
            options.error = name + " needs a value";
            return options;
        }
        // Checked before the value is stored, so a refused language never reaches
        // options.language.
        if (target == &options.language && value != "cs" && value != "en") {
            options.error = "--language takes cs or en, not " + value;
            return options;
        }
        *target = value;
    }
    // Waits until the loop is over because --settings may stand anywhere on the line.
    options.settingsPath = platform::SettingsPathFor(options.settingsPath, platform::ThisProgramsPlace());
    return options;
}

std::string WindowUsageText(const std::string& programName, const std::string& settingsPath)
{
    return "Usage: " + programName
        + " [--settings FILE] [--log FILE] [--metrics FILE] [--language cs|en] [--screenshots DIR] [--list-ports]\n"
          "       [--help] [--version]\n"
          "\n"
          "Operator console of the display board on a serial line.\n"
          "\n"
          "  --settings FILE     settings file to read at start and write at close\n"
          "                      (in use: "
        + settingsPath
        + ")\n"
          "  --log FILE          append every line of the log page to FILE, with the\n"
          "                      local time (instead of the settings' [Log] File=)\n"
          "  --metrics FILE      keep the link's counters in FILE for Prometheus'\n"
          "                      textfile collector, replaced every ten seconds and\n"
          "                      at the end\n"
          "  --language cs|en    the window's language: Czech or English (default:\n"
          "                      English on an English desktop, else Czech)\n"
          "  --screenshots DIR   after about 3 s save both pages of the window as\n"
          "                      DIR/page1.png and DIR/page2.png and keep running\n"
          "  --list-ports        list the machine's serial devices (busy, permission,\n"
          "                      COM number of the settings) and exit\n"
          "  --help              show this text and exit\n"
          "  --version           show the program's version and exit\n"
          "\n"
          "The settings file's section [Ports] may name the device of each port\n"
          "(COM1=/dev/ttyUSB0 ... COM8=...); without it COMn is /dev/ttyS(n-1).\n"
          "Its section [Log] may name a log file (File=...; a relative name is\n"
          "taken from the settings file's directory). The log file is kept below\n"
          "10 MiB: when full it is renamed to FILE.1 and a new one is begun.\n"
          "\n"
          "Without --settings the settings file is Merovin.ini beside the program when\n"
          "it is there already or when the program runs from a writable directory\n"
          "other than the one it was installed to (a build tree), else\n"
          "$XDG_CONFIG_HOME/merovin/Merovin.ini (by default ~/.config/merovin/Merovin.ini),\n"
          "whose directory is made when the settings are first written.\n"
          "\n"
          "SIGINT (Ctrl+C), SIGTERM and SIGHUP close the window as closing it does:\n"
          "the settings are written, the port is closed, and the program ends.\n"
          "The same signal again before that is done ends it at once.\n"
          "\n"
          "Exit status: 0 when the window was closed, also by one of these signals;\n"
          "1 when a signal ended the program but the settings could not be written\n"
          "(the reason is on standard error); 2 for a command line not understood.\n";
}

std::string LogFilePath(const std::string& logOption, const TIniFile& settings)
{
    // The option wins over the settings and is returned unchanged, without being joined to the
    // settings file's directory.
    if (!logOption.empty())
        return logOption;
    const std::string named = settings.ReadString("Log", "File", "");
    // The empty test comes first because front() needs at least one character.
    if (named.empty() || named.front() == '/')
        return named;
    // A settings file name without a directory, such as "a.ini", has an empty parent, and the log
    // name is then returned as it stands.
    const std::string dir = std::filesystem::path(settings.FileName()).parent_path().string();
    return dir.empty() ? named : platform::JoinPath(dir, named);
}
