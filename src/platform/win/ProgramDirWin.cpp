// Where a Windows program lives (GetModuleFileNameW) and where its settings
// file is: Merovin.ini beside the program when it is there (a program
// unpacked from a zip and kept with its settings), else in the user's roaming
// application data, %APPDATA%\merovin\Merovin.ini.
#include "platform/ProgramDir.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/win/WinText.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Environment(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value ? win::Utf8(value, wcslen(value)) : std::string();
}

}  // namespace

std::string ProgramDirectory()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return ".";
        if (n < buf.size()) {
            const std::string exe = win::Utf8(buf.data(), n);
            const size_t slash = exe.find_last_of("\\/");
            return slash == std::string::npos ? "." : exe.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string ProgramName(const std::string& argv0, const std::string& fallback)
{
    std::string name = argv0.substr(argv0.find_last_of("\\/") + 1);
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name.empty() ? fallback : name;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && IsSeparator(dir.back()))
        return dir + name;
    return dir + "\\" + name;
}

// configHome is %APPDATA% here; installDir and home are not used.
std::string SettingsPathFor(const std::string& option, const SettingsPlace& place)
{
    if (!option.empty())
        return option;
    const std::string beside = JoinPath(place.programDir, SettingsFileName);
    if (place.exists(beside) || place.configHome.empty())
        return beside;
    return JoinPath(JoinPath(place.configHome, "merovin"), SettingsFileName);
}

SettingsPlace ThisProgramsPlace()
{
    const auto exists = [](const std::string& path) {
        return GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    return {ProgramDirectory(), "", Environment(L"APPDATA"), "", exists, [](const std::string&) { return false; }};
}

std::string DefaultSettingsPath() { return SettingsPathFor("", ThisProgramsPlace()); }

}  // namespace platform
