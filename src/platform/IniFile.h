// The settings file: an INI text file of [sections] and key=value lines
// (platform/IniText). Nothing is read or created on disk when the object is
// made; the first read loads and parses the file once.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/IniText.h"
#include "platform/Result.h"

// A write that could not be carried out. what() is "Unable to write to ",
// the path, and the reason after ": ".
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    // The largest settings file that is read; a larger one is refused.
    static constexpr size_t MaxBytes = 1024 * 1024;

    explicit TIniFile(std::string path)
        : path_(std::move(path))
    {
    }

    const std::string& FileName() const { return path_; }

    // The reads answer from the text the first of them loaded (one open, one
    // parse). A file that is not a regular file of at most MaxBytes, or that
    // is another user's link in a shared sticky directory (platform/UserPath),
    // is not read: every value is then its default and LoadStatus() says why.
    //
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; a missing
    // file, section or key, or any other text (also one outside the 32-bit
    // signed range) gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // The value with surrounding blanks removed, or the default when the key is missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Whether the file was read: done when it was or is not there; failed
    // when it was refused, the reason being what the programs say of it
    // ("Settings file PATH: a FIFO, not a regular file; the defaults are
    // used"). The object keeps this from its one load, so it stays the same
    // until a write replaces the file. Loads it when no read has.
    platform::Status LoadStatus() const;
    // The file's section headers, keys and unreadable lines (IniLines); none
    // for a missing or unreadable file.
    std::vector<IniLine> Lines() const;

    // Writes the value in decimal. The key's line is replaced where it stands;
    // a new key goes to the end of its section, a new section ([section] as
    // spelled here) to the end of the file. All other lines stay as they were.
    // The file is read anew (so that edits made meanwhile stay) and replaced
    // in one step (platform/FileReplace: a followed link's target, keeping its
    // permissions), so it never holds a cut text. Throws EIniFileException
    // when the file cannot be read or written; the file is then untouched.
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // The rules of ReadInteger applied to one value text.
    static bool ParseInteger(const std::string& text, int& value);

private:
    void Load() const;

    std::string path_;
    mutable bool loaded_ = false;
    mutable std::string text_;  // as loaded; empty when missing or refused
    mutable std::vector<IniEntry> entries_;
    mutable platform::Status loadStatus_;
};
