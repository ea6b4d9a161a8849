// The settings file on disk: the first read loads and parses it once (a
// bounded, non-blocking read of a regular file), every write replaces the
// whole file in one step (platform/FileReplace).
#include "platform/IniFile.h"

#include <filesystem>
#include <optional>

#include "platform/FileReplace.h"
#include "platform/UserPath.h"

namespace {

// "Unable to write to PATH: why", the path said once.
EIniFileException WriteFailure(const std::string& path, const std::string& failure)
{
    const std::string named = path + ": ";
    const bool leads = failure.compare(0, named.size(), named) == 0;
    return EIniFileException("Unable to write to " + named + (leads ? failure.substr(named.size()) : failure));
}

}  // namespace

void TIniFile::Load() const
{
    if (loaded_)
        return;
    loaded_ = true;
    const platform::Result<std::string> read = platform::ReadUserFile(path_, MaxBytes);
    text_ = read ? *read : std::string();
    loadStatus_ = read ? platform::Status()
                       : platform::Failure{"Settings file " + read.Reason() + "; the defaults are used", read.Error()};
    entries_ = IniEntries(text_);
}

platform::Status TIniFile::LoadStatus() const
{
    Load();
    return loadStatus_;
}

bool TIniFile::ParseInteger(const std::string& text, int& value) { return IniInteger(text, value); }

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    Load();
    const std::optional<std::string> text = IniLookup(entries_, section, key);
    int value;
    if (!text || !IniInteger(*text, value))
        return defaultValue;
    return value;
}

std::string TIniFile::ReadString(
    const std::string& section, const std::string& key, const std::string& defaultValue) const
{
    Load();
    return IniLookup(entries_, section, key).value_or(defaultValue);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    Load();
    return IniLookup(entries_, section, key).has_value();
}

std::vector<IniLine> TIniFile::Lines() const
{
    Load();
    return IniLines(text_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    // A file that cannot be read is not replaced: the write would lose what it never saw.
    const platform::Result<std::string> read = platform::ReadUserFile(path_, MaxBytes);
    if (!read)
        throw WriteFailure(path_, read.Reason());
    // The first write to ~/.config/merovin/Merovin.ini may find no directory
    // yet; one that cannot be made shows as the failed write below.
    const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
    if (!dir.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
    }
    const std::string changed = IniWithValue(*read, section, key, std::to_string(value));
    if (const platform::Status written = platform::ReplaceFileContents(path_, changed); !written)
        throw WriteFailure(path_, written.Reason());
    text_ = changed;
    entries_ = IniEntries(changed);
    loadStatus_ = platform::Status();
    loaded_ = true;
}
