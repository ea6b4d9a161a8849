// Where the program lives, where its settings file is, and its command line.
#pragma once
#include <string>

class TIniFile;

namespace platform {

// Directory of the program's own executable, without a trailing separator
// ("/" stays "/"). "." when it cannot be found out.
std::string ProgramDirectory();

// dir and name joined with one "/".
std::string JoinPath(const std::string& dir, const std::string& name);

constexpr const char* SettingsFileName = "Merovin.ini";

// The settings file beside the program.
std::string DefaultSettingsPath();

struct ProgramOptions {
    bool help = false;
    bool listPorts = false;     // --list-ports: print the serial devices and exit
    std::string settingsPath;   // --settings FILE, else DefaultSettingsPath()
    std::string screenshotDir;  // --screenshots DIR, empty when not asked for
    std::string logPath;        // --log FILE, empty when not given
    std::string error;          // set when the command line is not understood
};

// Understands --help (-h), --list-ports, --settings FILE, --screenshots DIR
// and --log FILE (also written --option=VALUE). Any other argument is left
// to the window toolkit.
ProgramOptions ParseOptions(int argc, const char* const argv[]);

std::string UsageText(const std::string& programName);

// The log file to keep: the --log option's FILE, else File= of the settings
// file's [Log] section, a relative name taken from the settings file's
// directory; empty when neither names one.
std::string LogFilePath(const std::string& logOption, const TIniFile& settings);

}  // namespace platform
