// Where the program lives, where its settings file is, and its command line.
#pragma once
#include <string>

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
    std::string settingsPath;   // --settings FILE, else DefaultSettingsPath()
    std::string screenshotDir;  // --screenshots DIR, empty when not asked for
    std::string error;          // set when the command line is not understood
};

// Understands --help (-h), --settings FILE and --screenshots DIR (also written
// --option=VALUE). Any other argument is left to the window toolkit.
ProgramOptions ParseOptions(int argc, const char* const argv[]);

std::string UsageText(const std::string& programName);

}  // namespace platform
