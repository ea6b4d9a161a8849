// Where the program lives and where its settings file is.
#pragma once
#include <functional>
#include <string>

namespace platform {

// Directory of the program's own executable, without a trailing separator
// ("/" stays "/"). "." when it cannot be found out.
std::string ProgramDirectory();

// The program's name for its messages: the last part of argv[0] without a
// directory (and on Windows without ".exe"); fallback when argv[0] is empty.
std::string ProgramName(const std::string& argv0, const std::string& fallback);

// dir and name joined with one "/" (on Windows "\\").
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

}  // namespace platform
