// The window program's command line: its options, its usage text, and the
// log file that the options and the settings name. Plain C++, no Qt.
#pragma once
#include <string>

#include "platform/ProgramDir.h"

class TIniFile;

struct WindowOptions {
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
WindowOptions ParseWindowOptions(int argc, const char* const argv[]);

// Names settingsPath as the settings file in use.
std::string WindowUsageText(
    const std::string& programName, const std::string& settingsPath = platform::DefaultSettingsPath());

// The log file to keep: the --log option's FILE, else File= of the settings
// file's [Log] section, a relative name taken from the settings file's
// directory; empty when neither names one.
std::string LogFilePath(const std::string& logOption, const TIniFile& settings);
