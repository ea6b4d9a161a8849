// Where the program lives, where its settings file is, and its command line.
#pragma once
#include <functional>
#include <string>

class TIniFile;

namespace platform {

// Directory of the program's own executable, without a trailing separator
// ("/" stays "/"). "." when it cannot be found out.
std::string ProgramDirectory();

// dir and name joined with one "/".
std::string JoinPath(const std::string& dir, const std::string& name);

constexpr const char* SettingsFileName = "Merovin.ini";

// What decides where the settings file lives when no --settings is given.
struct SettingsPlace {
    std::string programDir;  // the program's own directory
    std::string installDir;  // the directory an install puts the program in
    std::string configHome;  // $XDG_CONFIG_HOME, empty when unset
    std::string home;        // $HOME, empty when unset
    std::function<bool(const std::string& path)> exists;
    std::function<bool(const std::string& dir)> writable;
};

// The settings file: option (--settings FILE) when given; else Merovin.ini
// beside the program when it is there already, or when the program's directory
// is writable and is not the one it was installed to (a build tree); else
// merovin/Merovin.ini in $XDG_CONFIG_HOME (when that is an absolute path, else
// in $HOME/.config); beside the program when neither is known. An installed
// program run by root thus leaves its directory alone.
std::string SettingsPathFor(const std::string& option, const SettingsPlace& place);

// This program's place: its directory, its environment, access(2).
SettingsPlace ThisProgramsPlace();

// The settings file when no --settings is given.
std::string DefaultSettingsPath();

struct ProgramOptions {
    bool help = false;
    bool version = false;       // --version: print the program's version and exit
    bool listPorts = false;     // --list-ports: print the serial devices and exit
    std::string settingsPath;   // --settings FILE, else DefaultSettingsPath()
    std::string screenshotDir;  // --screenshots DIR, empty when not asked for
    std::string logPath;        // --log FILE, empty when not given
    std::string metricsPath;    // --metrics FILE, empty when not given
    std::string language;       // --language cs|en, empty when not given
    std::string error;          // set when the command line is not understood
};

// Understands --help (-h), --version, --list-ports, --settings FILE,
// --screenshots DIR, --log FILE, --metrics FILE and --language cs|en (also
// written --option=VALUE), and leaves the window toolkit's own options
// (-platform NAME, -style NAME, -reverse, ...) to it. Anything else sets
// error ("unknown option --setings").
ProgramOptions ParseOptions(int argc, const char* const argv[]);

// Names settingsPath as the settings file in use.
std::string UsageText(const std::string& programName, const std::string& settingsPath = DefaultSettingsPath());

// The log file to keep: the --log option's FILE, else File= of the settings
// file's [Log] section, a relative name taken from the settings file's
// directory; empty when neither names one.
std::string LogFilePath(const std::string& logOption, const TIniFile& settings);

}  // namespace platform
