// The settings file: an INI text file of [sections] and key=value lines
// (platform/IniText). Every read goes to the file; nothing is read or created
// on disk when the object is made.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/IniText.h"

// A write that could not be carried out. what() is "Unable to write to " and the path.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    explicit TIniFile(std::string path)
        : path_(std::move(path))
    {
    }

    const std::string& FileName() const { return path_; }

    // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; a missing
    // file, section or key, or any other text (also one outside the 32-bit
    // signed range) gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // The value with surrounding blanks removed, or the default when the key is missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The file's section headers, keys and unreadable lines (IniLines); none
    // for a missing or unreadable file.
    std::vector<IniLine> Lines() const;

    // Writes the value in decimal. The key's line is replaced where it stands;
    // a new key goes to the end of its section, a new section ([section] as
    // spelled here) to the end of the file. All other lines stay as they were.
    // The file is replaced in one step (a symbolic link's target, keeping its
    // permissions), so it never holds a cut text. Throws EIniFileException
    // when the file cannot be read or written; the file is then untouched.
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // The rules of ReadInteger applied to one value text.
    static bool ParseInteger(const std::string& text, int& value);

private:
    std::string path_;
};
