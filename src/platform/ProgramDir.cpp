/*
 * Finds the program's directory and name, and picks the settings file's path. SettingsPathFor
 * decides from the values and the two tests in the SettingsPlace it is given; ThisProgramsPlace
 * fills one in for the running process, and DefaultSettingsPath joins the two.
 */
#include "platform/ProgramDir.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

// Where `cmake --install` puts the program (set by the build).
#ifndef MEROVIN_INSTALL_BINDIR
#define MEROVIN_INSTALL_BINDIR ""
#endif

namespace platform {

std::string ProgramDirectory()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return ".";
        // readlink cuts a long path without an error and adds no terminator, so a full buffer may
        // hold only part of it: 4096 bytes returned means another try with 8192.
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

std::string ProgramName(const std::string& argv0, const std::string& fallback)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text; a
    // text ending in a slash leaves nothing and takes the fallback.
    const std::string name = argv0.substr(argv0.rfind('/') + 1);
    return name.empty() ? fallback : name;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string SettingsPathFor(const std::string& option, const SettingsPlace& place)
{
    if (!option.empty())
        return option;
    const std::string beside = JoinPath(place.programDir, SettingsFileName);
    // A file already there wins even in the install directory; whether the directory is writable
    // matters only elsewhere.
    if (place.exists(beside) || (place.programDir != place.installDir && place.writable(place.programDir)))
        return beside;
    // Relative values of $XDG_CONFIG_HOME are invalid and to be ignored.
    std::string configHome = place.configHome;
    if (configHome.empty() || configHome.front() != '/')
        configHome = place.home.empty() ? "" : JoinPath(place.home, ".config");
    if (configHome.empty())
        return beside;
    return JoinPath(JoinPath(configHome, "merovin"), SettingsFileName);
}

SettingsPlace ThisProgramsPlace()
{
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    return {ProgramDirectory(), MEROVIN_INSTALL_BINDIR, env("XDG_CONFIG_HOME"), env("HOME"),
        [](const std::string& path) { return access(path.c_str(), F_OK) == 0; },
        [](const std::string& dir) { return access(dir.c_str(), W_OK) == 0; }};
}

std::string DefaultSettingsPath() { return SettingsPathFor("", ThisProgramsPlace()); }

}  // namespace platform
