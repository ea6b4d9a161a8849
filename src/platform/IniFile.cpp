// The settings file on disk: every read takes the file's text as it is now,
// every write replaces the whole file in one step (platform/FileReplace).
#include "platform/IniFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/FileReplace.h"
#include "platform/IniText.h"

namespace {

// The file's text; empty when there is no file. nullopt when a file is there
// but cannot be read, so that a write does not replace what it never saw.
std::optional<std::string> Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    std::stringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buf.str();
}

std::optional<std::string> Value(const std::string& path, const std::string& section, const std::string& key)
{
    const std::optional<std::string> text = Load(path);
    return text ? IniValue(*text, section, key) : std::nullopt;
}

}  // namespace

bool TIniFile::ParseInteger(const std::string& text, int& value) { return IniInteger(text, value); }

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const std::optional<std::string> text = Value(path_, section, key);
    int value;
    if (!text || !IniInteger(*text, value))
        return defaultValue;
    return value;
}

std::string TIniFile::ReadString(
    const std::string& section, const std::string& key, const std::string& defaultValue) const
{
    return Value(path_, section, key).value_or(defaultValue);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return Value(path_, section, key).has_value();
}

std::vector<IniLine> TIniFile::Lines() const
{
    const std::optional<std::string> text = Load(path_);
    return text ? IniLines(*text) : std::vector<IniLine>();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    const std::optional<std::string> text = Load(path_);
    // The first write to ~/.config/merovin/Merovin.ini may find no directory
    // yet; one that cannot be made shows as the failed write below.
    const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
    if (!dir.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
    }
    if (!text || !platform::ReplaceFileContents(path_, IniWithValue(*text, section, key, std::to_string(value))))
        throw EIniFileException("Unable to write to " + path_);
}
